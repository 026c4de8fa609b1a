/*
 * Runs the feedwell executable's generate command on a temporary home whose data table holds seven
 * records, then reads the page it writes. One test checks that the page lists every record newest
 * first. The other breaks the home step by step and checks each failure's exit code and message,
 * and that no page is written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "support/CommandHome.h"
#include "support/TableFixtures.h"
#include "support/TempHome.h"

namespace feedwell {
namespace {

using test::RunFeedwell;
using test::RunResult;

class GenerateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
    test::WriteTableFile(home.home().GetDataFileName(), 7);
  }
  test::TempHome home;
};

TEST_F(GenerateCommandTest, WritesThePageFromTheTableNewestFirst) {
  const RunResult run = RunFeedwell(home.home().dir(), {QStringLiteral("generate")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains(home.home().PagePath())) << run.out.toStdString();
  // The progress count runs from 0 to the number of rows less one, so seven records end at 6/6,
  // not 7/7.
  EXPECT_TRUE(run.out.contains(QStringLiteral("Exporting HTML, Total processed: 6/6")));
  QFile page(home.home().PagePath());
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  // Records are numbered by age (0 the oldest); the page lists them newest first.
  const QRegularExpression subject(QStringLiteral("Weekly update #(\\d+)"));
  QList<int> order;
  for (auto it = subject.globalMatch(html); it.hasNext();) order.append(it.next().captured(1).toInt());
  ASSERT_EQ(order.size(), 7);
  // Each subject number must be larger than the next one's, so every record has its own place and
  // #0, the oldest, comes last.
  for (qsizetype i = 1; i < order.size(); ++i) EXPECT_GT(order[i - 1], order[i]);
  EXPECT_TRUE(html.contains(QStringLiteral("plans, notes &amp; numbers")));
}

TEST_F(GenerateCommandTest, ReportsFailures) {
  struct Case {
    const char* what;
    QStringList args;
    std::function<void()> breakHome;
    int exitCode;
    QString message;
  };
  // The expected data folder path is taken when the array is built, while the home is still whole;
  // the lambdas capture this to reach the fixture's home.
  const Case cases[] = {
      {"extra argument",
       {QStringLiteral("generate"), QStringLiteral("now")},
       [] {},
       2,
       QStringLiteral("usage")},
      {"no Data folder",
       {QStringLiteral("generate")},
       [this] { QDir(home.home().DataDir()).removeRecursively(); },
       1,
       home.home().DataDir()},
      {"no page header",
       {QStringLiteral("generate")},
       [this] { QFile::remove(home.Path(QStringLiteral("Templates/pageheader.html"))); },
       1,
       QStringLiteral("pageheader.html")},
  };
  // The cases break the home one after another; each failure is reached before the next one's.
  for (const Case& c : cases) {
    c.breakHome();
    const RunResult run = RunFeedwell(home.home().dir(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
    EXPECT_TRUE(run.err.contains(c.message)) << c.what << ": " << run.err.toStdString();
    // After every failure, the usage error included, no page file exists.
    EXPECT_FALSE(QFile::exists(home.home().PagePath())) << c.what;
  }
}

}  // namespace
}  // namespace feedwell
