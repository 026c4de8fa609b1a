// The feeds as the feedwell executable writes them from hostile mail, checked by real validators and
// readers: xmllint with RFC 4287's RELAX NG schema (converted by rnc2rng), feedparser, ajv with the
// jsonfeed-schema package, and newsboat keeping one item per message. Also configure --base-url and
// generate's hint.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include "common/TextFile.h"
#include "support/CommandHome.h"
#include "support/QtPrinters.h"
#include "support/ReadFileBytes.h"
#include "support/TempHome.h"

namespace feedwell {
namespace {

using test::ReadFileBytes;
using test::RunFeedwell;
using test::RunResult;

// FEEDWELL_SOURCE_DIR is a string literal joined at compile time to the suffix, so kChecks is the
// folder holding parse_feed.py and check_json_feed.mjs.
const QString kChecks = QStringLiteral(FEEDWELL_SOURCE_DIR "/tests/feeds");

// Runs a tool to its end (a hang guard of a minute). exitCode -1: it did not start or end.
RunResult Tool(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
  QProcess process;
  // An empty environment leaves the child inheriting this process's own; only a given one replaces
  // it.
  if (!env.isEmpty()) process.setProcessEnvironment(env);
  process.start(program, args);
  // waitForFinished returns false both on timeout and when the program never started. Both cases
  // return exit code -1 with Qt's error string as err. The kill and second wait keep a hung tool
  // from outliving the test.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return {-1, {}, process.errorString()};
  }
  // Both streams are read only after the process has ended, and they are decoded as UTF-8.
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

// One message file of the fixture: its Maildir unique name, how many minutes ago it arrived, and
// its header and body bytes as a hostile or careless sender writes them.
struct Mail {
  const char* name;
  // The age drives both the Date header built by Message and the file time Add sets, so the
  // messages sort the same way by either.
  int minutesAgo;
  QByteArray bytes;
};

QByteArray Message(const QByteArray& from, const QByteArray& subject, const QByteArray& messageId,
                   const QByteArray& contentType, const QByteArray& body, int minutesAgo) {
  // The Date header lies minutesAgo plus two minutes in the past. For example, 60 gives 62 minutes
  // before now, written in RFC 2822 form.
  const QByteArray date =
      QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo - 120).toString(Qt::RFC2822Date).toLatin1();
  QByteArray bytes =
      "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject + "\r\nDate: " + date + "\r\n";
  // A null messageId leaves the header out entirely, as the "controls" message needs. An empty but
  // non-null one would still write an empty header line.
  if (!messageId.isNull()) bytes += "Message-ID: " + messageId + "\r\n";
  // Every header line ends in CRLF, and one blank line separates the headers from the body, as in
  // a raw message file.
  return bytes + "MIME-Version: 1.0\r\nContent-Type: " + contentType + "\r\n\r\n" + body + "\r\n";
}

// UTF-16LE bytes of 'A', a lone high surrogate and 'B', as an encoded word.
QByteArray LoneSurrogateSubject() {
  // The explicit length of 6 keeps the embedded NUL bytes; the constructor without a length would
  // stop at the first of them.
  const QByteArray utf16(
      "A\0\x00\xD8"
      "B\0",
      6);
  // The bytes travel base64-encoded inside an RFC 2047 encoded word, followed by plain text.
  return "=?utf-16le?b?" + utf16.toBase64() + "?= tail";
}

// The ages run from 60 minutes for "markup" down to 5 for "no-sender", which fixes the
// newest-first order checked later. "copy-one" and "copy-two" share a Message-ID. "long-id"
// carries a 2000-character one, and "no-sender" has an unusable From and an empty subject and
// body.
QVector<Mail> HostileMail() {
  const QByteArray html = "text/html; charset=utf-8";
  const QByteArray plain = "text/plain; charset=utf-8";
  return {
      {"markup", 60,
       Message("Dana <dana@example.com>", "<b>Bold</b> & \"co\" ]]> <![CDATA[ %MSGMORE%", "<a/b c%d@x>", html,
               "<p>Hi ]]&gt; &amp; <b>you</b></p><script>evil()</script><p>line 2</p>", 60)},
      {"controls", 50,
       Message("<yossi@example.org>",
               "=?utf-8?q?=1B]0;pwned=07=1B[2JHello_=E2=80=8F=D7=A9=D7=9C=D7=95=D7=9D?=", QByteArray(), plain,
               "ctl\x01\x0b\x1b[2J and bad \xff\xfe bytes\r\n\xe2\x80\x8f\xd7\xa9 rtl", 50)},
      {"surrogate", 40,
       Message("<dana@example.com>", LoneSurrogateSubject(), "<lone@example.com>", html, "<p>&#xD800;</p>",
               40)},
      {"copy-one", 30, Message("<avi@example.com>", "First copy", "<dup@example.com>", plain, "one", 30)},
      {"copy-two", 20, Message("<avi@example.com>", "Second copy", "<dup@example.com>", plain, "two", 20)},
      {"long-id", 10,
       Message("<avi@example.com>", "Long id", "<" + QByteArray(2000, 'L') + "@example.com>", plain, "long",
               10)},
      {"no-sender", 5, Message("not an address", "", "<x y@example.com>", plain, "", 5)},
  };
}

// A home whose settings scan the Maildir "Mail" and take every sender; dana has a thumbnail.
class FeedHome {
 public:
  FeedHome() {
    // A Maildir needs cur, new and tmp; every fixture message is placed in cur.
    for (const char* sub : {"cur", "new", "tmp"})
      QDir().mkpath(home_.Path(QStringLiteral("Mail/")) + QLatin1String(sub));
    // Two bytes are enough, because only the link to this file in dana's entry is checked.
    home_.WriteFile(QStringLiteral("Data/contacts/dana@example.com.bmp"), "BM");
    WriteSettings(QString());
    for (const Mail& mail : HostileMail()) Add(mail);
  }

  // The whole settings file is rewritten on each call, with `extra` appended after the CONTACTS
  // section. A later call with an empty `extra` therefore drops any [FEEDS] section written
  // before, which the failure test relies on.
  void WriteSettings(const QString& extra) const {
    WriteTextFile(
        home_.home().GetSettingsFileName(),
        QStringLiteral("[PROFILE]\nStore1=Mail\n[DEFAULTS]\nFOLDERSCANID=.\nSTOREID=Mail\nFOLDERNAME=Inbox\n"
                       "INCLUDEUNKNOWN=1\n[CONTACTS]\nFOLDERSCANID=.\n") +
            extra);
  }

  void Add(const Mail& mail) const {
    // The ":2,S" suffix is Maildir's mark for a seen message. The unique name before it is what
    // "tag:" ids are built from.
    const QString path =
        home_.Path(QStringLiteral("Mail/cur/")) + QLatin1String(mail.name) + QStringLiteral(":2,S");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mail.bytes);
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * mail.minutesAgo),
                     QFileDevice::FileModificationTime);
  }

  // Each command runs the feedwell executable against this home's folder and returns its exit code
  // and both output streams.
  RunResult Run(const QStringList& args) const { return RunFeedwell(home_.home().dir(), args); }
  QString Atom() const { return home_.Path(QStringLiteral("Data/feed.atom")); }
  QString Json() const { return home_.Path(QStringLiteral("Data/feed.json")); }
  QString Path(const QString& relative) const { return home_.Path(relative); }
  const Home& home() const { return home_.home(); }

 private:
  test::TempHome home_;
};

// RFC 4287's schema (tests/data/feeds/atom.rnc, the RFC's Appendix B) converted by rnc2rng, without
// the empty "local" namespace declaration that libxml2 refuses.
QString AtomRelaxNg(const QTemporaryDir& dir) {
  // xmllint reads only the XML syntax of RELAX NG, so the RFC's compact schema is converted first.
  const QString rng = dir.filePath(QStringLiteral("atom.rng"));
  const RunResult converted =
      Tool(QStringLiteral("rnc2rng"), {QStringLiteral(FEEDWELL_TEST_DATA "/feeds/atom.rnc"), rng});
  EXPECT_EQ(converted.exitCode, 0) << converted.err.toStdString();
  QByteArray schema = ReadFileBytes(rng);
  const QByteArray local = "xmlns:local=\"\"";
  // Expecting the declaration before removing it shows that the replacement really took place,
  // rather than silently matching nothing.
  EXPECT_TRUE(schema.contains(local));
  schema.replace(local, "");
  // Truncate keeps the now shorter schema from leaving old bytes at the end of the file.
  QFile file(rng);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(schema);
  return rng;
}

// What the schema cannot say: every entry id absolute and unique, every entry with an author name.
void CheckIdsAndAuthors(const QString& atomPath, int expectedEntries) {
  // Depth counts open elements: the feed is 1, an entry 2, an entry's id 3, and the name inside an
  // entry's author 4. The feed's own id sits at depth 2 and is not collected.
  QXmlStreamReader xml(ReadFileBytes(atomPath));
  QStringList ids;
  int entries = 0, named = 0, depth = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isEndElement()) --depth;
    if (!xml.isStartElement()) continue;
    ++depth;
    if (depth == 2 && xml.name() == u"entry") ++entries;
    // readElementText consumes the element's end tag, so the loop never sees it and the depth is
    // lowered by hand.
    if (depth == 3 && xml.name() == u"id") {
      ids << xml.readElementText();
      --depth;
    }
    if (depth == 4 && xml.name() == u"name") {
      named += xml.readElementText().isEmpty() ? 0 : 1;
      --depth;
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(entries, expectedEntries);
  EXPECT_EQ(named, expectedEntries) << "an author with a name on every entry";
  // A set of the ids is smaller than the list whenever two entries share an id, such as two
  // messages with the same Message-ID.
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << ids.join(u' ').toStdString();
  for (const QString& id : ids) {
    // Strict parsing rejects ids with characters that would need encoding, and the checks that
    // follow reject relative or scheme-less ids.
    const QUrl url(id, QUrl::StrictMode);
    EXPECT_TRUE(url.isValid() && !url.isRelative() && !url.scheme().isEmpty()) << id.toStdString();
  }
}

QJsonObject Feedparser(const QString& atomPath, const QString& servedAt) {
  // parse_feed.py gets the feed file and the URL it pretends to have fetched it from, and prints
  // feedparser's result as JSON on standard output.
  const RunResult parsed = Tool(QStringLiteral("/usr/bin/python3"),
                                {kChecks + QStringLiteral("/parse_feed.py"), atomPath, servedAt});
  EXPECT_EQ(parsed.exitCode, 0) << parsed.err.toStdString();
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(parsed.out.toUtf8(), &error);
  // On a parse error the object is empty, so later checks fail with messages instead of reading
  // from a missing document.
  EXPECT_EQ(error.error, QJsonParseError::NoError) << parsed.out.toStdString();
  return json.object();
}

void ExpectValidJsonFeed(const QString& path) {
  // The script exits non-zero when the JSON feed breaks the schema; both streams are printed to
  // show why.
  const RunResult checked =
      Tool(QStringLiteral("node"), {kChecks + QStringLiteral("/check_json_feed.mjs"), path});
  EXPECT_EQ(checked.exitCode, 0) << checked.out.toStdString() << checked.err.toStdString();
}

TEST(FeedCommand, HostileMailGivesFeedsThatValidatorsAndAReaderAccept) {
  QTemporaryDir scratch;
  const QString rng = AtomRelaxNg(scratch);
  FeedHome home;
  const RunResult scan = home.Run({QStringLiteral("scan")});
  ASSERT_EQ(scan.exitCode, 0) << scan.out.toStdString() << scan.err.toStdString();
  // Every fixture message, including both copies with one Message-ID, must give its own entry: 7
  // in all.
  const int count = int(HostileMail().size());

  // The first pass checks the feeds written by scan, which have relative links. The second
  // configures a base URL, regenerates, and runs the same checks on absolute links.
  for (const QString& base : {QString(), QStringLiteral("https://example.com/mail/")}) {
    SCOPED_TRACE(base.isEmpty() ? "relative links" : "a base URL");
    if (!base.isEmpty()) {
      const RunResult configured =
          home.Run({QStringLiteral("configure"), QStringLiteral("--base-url"), base});
      ASSERT_EQ(configured.exitCode, 0) << configured.err.toStdString();
      const RunResult generated = home.Run({QStringLiteral("generate")});
      ASSERT_EQ(generated.exitCode, 0) << generated.err.toStdString();
    }
    const RunResult valid = Tool(QStringLiteral("xmllint"),
                                 {QStringLiteral("--noout"), QStringLiteral("--relaxng"), rng, home.Atom()});
    EXPECT_EQ(valid.exitCode, 0) << valid.err.toStdString();
    CheckIdsAndAuthors(home.Atom(), count);
    ExpectValidJsonFeed(home.Json());

    // Read as a reader that fetched it from a web server: relative links resolve against that place.
    const QString servedAt = QStringLiteral("http://feeds.test/somewhere/feed.atom");
    // Relative links resolve against the folder of `servedAt`; a configured base URL replaces that
    // folder.
    const QString folder = base.isEmpty() ? QStringLiteral("http://feeds.test/somewhere/") : base;
    const QJsonObject parsed = Feedparser(home.Atom(), servedAt);
    EXPECT_FALSE(parsed.value(u"bozo").toBool()) << parsed.value(u"bozo_exception").toString().toStdString();
    EXPECT_EQ(parsed.value(u"version").toString(), QStringLiteral("atom10"));
    EXPECT_EQ(parsed.value(u"feed").toObject().value(u"title").toString(), QStringLiteral("Feedwell: Inbox"));
    const QJsonArray feedLinks = parsed.value(u"feed").toObject().value(u"links").toArray();
    EXPECT_EQ(feedLinks.at(0).toObject().value(u"href").toString(), folder + QStringLiteral("index.html"));
    // Only with a base URL does the feed also carry a second link, pointing to its own absolute
    // address.
    EXPECT_EQ(feedLinks.size(), base.isEmpty() ? 1 : 2);
    if (!base.isEmpty()) {
      EXPECT_EQ(feedLinks.at(1).toObject().value(u"href").toString(), base + QStringLiteral("feed.atom"));
    }

    const QJsonArray entries = parsed.value(u"entries").toArray();
    ASSERT_EQ(entries.size(), count);
    QHash<QString, QJsonObject> byTitle;
    for (const QJsonValue& entry : entries)
      byTitle.insert(entry.toObject().value(u"title").toString(), entry.toObject());
    // Newest first, as the page; titles are the subjects as text, controls dropped.
    EXPECT_EQ(entries.at(0).toObject().value(u"id").toString(), QStringLiteral("mid:x%20y@example.com"));
    EXPECT_EQ(entries.at(count - 1).toObject().value(u"id").toString(),
              QStringLiteral("mid:a%2Fb%20c%25d@x"));
    const QJsonObject markup = byTitle.value(QStringLiteral("<b>Bold</b> & \"co\" ]]> <![CDATA[ %MSGMORE%"));
    ASSERT_FALSE(markup.isEmpty()) << QStringList(byTitle.keys()).join(u'|').toStdString();
    EXPECT_EQ(markup.value(u"email").toString(), QStringLiteral("dana@example.com"));
    EXPECT_EQ(markup.value(u"links").toArray().at(0).toObject().value(u"href").toString(),
              folder + QStringLiteral("index.html"));
    const QString content = markup.value(u"content").toArray().at(0).toString();
    EXPECT_TRUE(content.contains(folder + QStringLiteral("contacts/dana@example.com.bmp")))
        << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("Hi ]]&#62; &amp; you"))) << content.toStdString();
    EXPECT_FALSE(content.contains(QStringLiteral("<b>")) || content.contains(QStringLiteral("evil")));
    EXPECT_TRUE(byTitle.contains(QStringLiteral("]0;pwned[2JHello \u200F\u05E9\u05DC\u05D5\u05DD")))
        << QStringList(byTitle.keys()).join(u'|').toStdString();
    // "copy-two" repeats the older copy's Message-ID, so it takes a "tag:" id built from the
    // store, the folder "." and its file name, while "copy-one" keeps the "mid:" id.
    const QJsonObject second = byTitle.value(QStringLiteral("Second copy"));
    EXPECT_TRUE(second.value(u"id").toString().startsWith(
        QStringLiteral("tag:feedwell.invalid,2026:Mail/./copy-two")));
    EXPECT_EQ(byTitle.value(QStringLiteral("First copy")).value(u"id").toString(),
              QStringLiteral("mid:dup@example.com"));
    for (const QJsonValue& entry : entries) {
      const QJsonObject e = entry.toObject();
      EXPECT_FALSE(e.value(u"author").toString().isEmpty());
      // Each entry's date must parse as ISO 8601, and published and updated must carry the same
      // value.
      EXPECT_TRUE(QDateTime::fromString(e.value(u"published").toString(), Qt::ISODate).isValid());
      EXPECT_EQ(e.value(u"published"), e.value(u"updated"));
    }
  }
}

// newsboat's cache holds exactly one item per message across regenerations and a rescan that adds
// a message: the ids do not change.
TEST(FeedCommand, AFeedReaderKeepsOneItemPerMessage) {
  FeedHome home;
  QTemporaryDir reader;
  const QString urls = reader.filePath(QStringLiteral("urls"));
  const QString cache = reader.filePath(QStringLiteral("cache.db"));
  {
    QFile file(urls);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The urls file holds a single file URL to the Atom feed. The config file is only created, and
    // it is closed empty at the end of the block.
    file.write(QUrl::fromLocalFile(home.Atom()).toEncoded() + '\n');
    QFile config(reader.filePath(QStringLiteral("config")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // HOME points into the temporary folder, so newsboat reads and writes no dotfiles of the user
  // running the tests.
  env.insert(QStringLiteral("HOME"), reader.path());
  // "-x reload" fetches every feed without opening the interface; the cache file keeps the items
  // between calls.
  const auto reload = [&] {
    const RunResult run =
        Tool(QStringLiteral("newsboat"),
             {QStringLiteral("-u"), urls, QStringLiteral("-c"), cache, QStringLiteral("-C"),
              reader.filePath(QStringLiteral("config")), QStringLiteral("-x"), QStringLiteral("reload")},
             env);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
  };
  // The cache is opened read-only. Equal counts of rows and distinct guids in rss_item mean no
  // message was stored twice.
  const auto items = [&] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(cache).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db, "SELECT count(*), count(DISTINCT guid) FROM rss_item", -1, &query, nullptr),
        SQLITE_OK);
    EXPECT_EQ(sqlite3_step(query), SQLITE_ROW);
    const std::pair<int, int> counts{sqlite3_column_int(query, 0), sqlite3_column_int(query, 1)};
    sqlite3_finalize(query);
    sqlite3_close(db);
    return counts;
  };
  const int count = int(HostileMail().size());

  ASSERT_EQ(home.Run({QStringLiteral("scan")}).exitCode, 0);
  reload();
  EXPECT_EQ(items(), std::make_pair(count, count));
  // Two regenerations without new mail must leave both counts unchanged, which holds only if every
  // id stays the same.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(home.Run({QStringLiteral("generate")}).exitCode, 0);
    reload();
    EXPECT_EQ(items(), std::make_pair(count, count)) << "after regeneration " << i + 1;
  }
  // A message one minute old is added; after a rescan the cache must grow by exactly one item.
  home.Add({"late", 1, Message("<dana@example.com>", "Late", "<late@example.com>", "text/plain", "late", 1)});
  ASSERT_EQ(home.Run({QStringLiteral("scan")}).exitCode, 0);
  reload();
  EXPECT_EQ(items(), std::make_pair(count + 1, count + 1)) << "after a rescan that adds one message";
}

TEST(FeedCommand, ConfigureTakesAndChecksTheBaseUrl) {
  FeedHome home;
  const QString ini = home.home().GetSettingsFileName();
  // The stored and printed URL is normalised: the scheme is lowercased and the trailing index.html
  // is cut back to its folder.
  const RunResult set = home.Run(
      {QStringLiteral("configure"), QStringLiteral("--base-url=HTTPS://Example.com/feeds/index.html")});
  ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
  EXPECT_TRUE(set.out.contains(QStringLiteral("Base URL:      https://example.com/feeds/")))
      << set.out.toStdString();
  EXPECT_TRUE(ReadFileBytes(ini).contains("BASEURL=https://example.com/feeds/"));

  const QByteArray before = ReadFileBytes(ini);
  // An ftp scheme, a query, user information and a bare relative word are each refused with exit
  // code 2, leaving the settings file byte for byte as before.
  for (const char* bad :
       {"ftp://example.com/", "https://example.com/?a=1", "https://u:p@example.com/", "feeds"}) {
    const RunResult refused =
        home.Run({QStringLiteral("configure"), QStringLiteral("--base-url"), QLatin1String(bad)});
    EXPECT_EQ(refused.exitCode, 2) << bad;
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--base-url: The base URL \"") + QLatin1String(bad)))
        << refused.err.toStdString();
    EXPECT_EQ(ReadFileBytes(ini), before) << bad << ": the settings file is unchanged";
  }

  // An empty value removes the BASEURL key entirely, and the summary shows no base URL.
  const RunResult cleared = home.Run({QStringLiteral("configure"), QStringLiteral("--base-url"), QString()});
  ASSERT_EQ(cleared.exitCode, 0) << cleared.err.toStdString();
  EXPECT_FALSE(ReadFileBytes(ini).contains("BASEURL"));
  EXPECT_TRUE(cleared.out.contains(QStringLiteral("Base URL:      (none"))) << cleared.out.toStdString();
}

TEST(FeedCommand, GenerateSaysOnceThatRemoteReadersNeedABaseUrl) {
  FeedHome home;
  ASSERT_EQ(home.Run({QStringLiteral("scan")}).exitCode, 0);
  const QString hint = QStringLiteral("feedwell configure --base-url URL");
  const RunResult first = home.Run({QStringLiteral("generate")});
  ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
  EXPECT_EQ(first.out.count(hint), 1) << first.out.toStdString();
  EXPECT_TRUE(first.out.contains(QStringLiteral("Wrote ") + home.Atom()));
  EXPECT_TRUE(first.out.contains(QStringLiteral("Wrote ") + home.Json()));
  const RunResult second = home.Run({QStringLiteral("generate")});
  ASSERT_EQ(second.exitCode, 0);
  EXPECT_FALSE(second.out.contains(hint)) << "said once only";

  // A home whose settings already hold a base URL never gets the hint, even on its first generate.
  FeedHome other;
  other.WriteSettings(QStringLiteral("[FEEDS]\nBASEURL=https://example.com/\n"));
  const RunResult withBase = other.Run({QStringLiteral("generate")});
  ASSERT_EQ(withBase.exitCode, 0) << withBase.err.toStdString();
  EXPECT_FALSE(withBase.out.contains(hint));
}

// A base URL edited by hand into something unusable stops the generation before any file is
// written; a feed that cannot be written fails the run like the page.
TEST(FeedCommand, FailuresAreReportedLikeThePages) {
  FeedHome home;
  ASSERT_EQ(home.Run({QStringLiteral("scan")}).exitCode, 0);
  // The page and Atom bytes from the first scan are kept, to prove that a refused run writes
  // neither.
  const QByteArray page = ReadFileBytes(home.home().PagePath());
  const QByteArray atom = ReadFileBytes(home.Atom());

  // The new message makes a successful scan change both files. Since they stay identical, the bad
  // base URL stops the run before any file is written.
  home.WriteSettings(QStringLiteral("[FEEDS]\nBASEURL=javascript:alert(1)\n"));
  home.Add(
      {"newer", 1, Message("<dana@example.com>", "Newer", "<newer@example.com>", "text/plain", "newer", 1)});
  const RunResult refused = home.Run({QStringLiteral("scan")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("The base URL \"javascript:alert(1)\" cannot be used")))
      << refused.err.toStdString();
  EXPECT_EQ(ReadFileBytes(home.home().PagePath()), page) << "the page is not written either";
  EXPECT_EQ(ReadFileBytes(home.Atom()), atom);

  // The settings are reset to drop the bad URL. feed.json is then replaced by a folder that holds
  // an entry, so the feed cannot be written there.
  home.WriteSettings(QString());
  ASSERT_TRUE(QFile::remove(home.Json()));
  ASSERT_TRUE(QDir().mkpath(home.Json() + QStringLiteral("/in-the-way")));
  const RunResult blocked = home.Run({QStringLiteral("generate")});
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_TRUE(blocked.err.contains(QStringLiteral("Cannot write the file \"") + home.Json()))
      << blocked.err.toStdString();
  // The page and the Atom feed are written before the JSON feed. The Atom feed therefore changes
  // and now holds the message added above.
  EXPECT_NE(ReadFileBytes(home.Atom()), atom) << "the page and the Atom feed before it were written";
  EXPECT_TRUE(ReadFileBytes(home.Atom()).contains("Newer"));
}

}  // namespace
}  // namespace feedwell
