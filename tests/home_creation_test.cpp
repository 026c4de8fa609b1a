// Telling a ready home from a missing or damaged one, and creating a home as `feedwell init` does.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/Error.h"
#include "common/HomeCreation.h"
#include "support/TempHome.h"

namespace feedwell {
namespace {

TEST(HomeCreation, TellsAReadyHomeFromAnAbsentOrDamagedOne) {
  struct Case {
    const char* what;
    const char* file;  // made below the folder first; null: nothing
    HomeState state;
  };
  const Case cases[] = {
      {"no folder", nullptr, HomeState::Absent},
      {"unrelated files", "notes.txt", HomeState::Absent},
      {"templates", "Templates/msgrecord.html", HomeState::Ready},
      {"templates without the record template", "Templates/pageheader.html", HomeState::Damaged},
      {"settings only", "feedwell.ini", HomeState::Damaged},
      {"table only", "feedwell.data", HomeState::Damaged},
      {"data only", "Data/index.html", HomeState::Damaged},
  };
  for (const Case& c : cases) {
    test::TempHome scratch(false);
    const Home home(scratch.Path(QStringLiteral("home")), QStringLiteral("feedwell"));
    if (c.file) scratch.WriteFile(QStringLiteral("home/") + QLatin1String(c.file), "x");
    EXPECT_EQ(StateOf(home), c.state) << c.what;
  }
}

TEST(HomeCreation, CreatesTheFoldersAndTemplatesAndNeverOverwrites) {
  test::TempHome scratch(false);
  const Home home(scratch.Path(QStringLiteral("a/new home")), QStringLiteral("feedwell"));
  const QStringList made = CreateHome(home);
  EXPECT_EQ(made, (QStringList{QStringLiteral("msgmore.html"), QStringLiteral("msgrecord.html"),
                               QStringLiteral("pageheader.html")}));
  for (const QString& dir : {home.TemplatesDir(), home.DataDir(), home.ContactsDir(), home.ExcludeDir()})
    EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
  EXPECT_EQ(StateOf(home), HomeState::Ready);
  EXPECT_EQ(QFile(home.Path(QStringLiteral("Templates/msgrecord.html"))).permissions() & 0x7077,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

  // An edited template stays as it is, and the refusal names it.
  scratch.WriteFile(QStringLiteral("a/new home/Templates/msgmore.html"), "mine");
  try {
    CreateHome(home);
    ADD_FAILURE() << "a second creation must be refused";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().contains(home.Path(QStringLiteral("Templates/msgmore.html"))))
        << e.message().toStdString();
  }
  QFile edited(home.Path(QStringLiteral("Templates/msgmore.html")));
  ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
  EXPECT_EQ(edited.readAll(), QByteArray("mine"));

  // A folder that is already there (a home folder made by hand) is kept and filled.
  const Home existing(scratch.Path(QStringLiteral("made-by-hand")), QStringLiteral("feedwell"));
  scratch.WriteFile(QStringLiteral("made-by-hand/Data/contacts/a@example.org.bmp"), "BM");
  CreateHome(existing);
  EXPECT_TRUE(QFileInfo::exists(existing.Path(QStringLiteral("Data/contacts/a@example.org.bmp"))));
  EXPECT_EQ(StateOf(existing), HomeState::Ready);
}

}  // namespace
}  // namespace feedwell
