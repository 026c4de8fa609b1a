/*
 * Tests IniFile against real files, using a fresh temporary folder for each test. It covers reads
 * by section and key with a caller's fallback, typed reads and writes of integers, flags and
 * date-times, and saving. Each object reads its file once when constructed, keeps later writes in
 * memory where its own reads already see them, and writes the whole file only on Save.
 * Table-driven tests loop over cases under SCOPED_TRACE, so a failure names its case. Failed saves
 * and unreadable files surface as the project's Error, with a message naming the path and the
 * reason.
 */
#include "settings/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include "common/Error.h"
#include "support/ReadFileBytes.h"

namespace feedwell {
namespace {

using test::ReadFileBytes;

// Gives each test its own temporary folder and runs it under the English (United States) default
// locale, restoring the previous locale afterwards.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the temporary folder could not be made, every path below would point nowhere, so the test
    // stops here.
    ASSERT_TRUE(dir_.isValid());
    // Saved before the change so that TearDown can restore whatever default was in force.
    previousLocale_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override { QLocale::setDefault(previousLocale_); }

  // Every helper defaults to the same file name, so a test that passes no name works on one shared
  // file in its folder.
  QString Path(const QString& name = QStringLiteral("feedwell.ini")) const { return dir_.filePath(name); }

  // Truncates, so each call replaces the whole file; the table loops rely on this to start each
  // case afresh. A failed ASSERT here ends only this helper, not the calling test.
  void Write(const QByteArray& bytes, const QString& name = QStringLiteral("feedwell.ini")) const {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  QByteArray Contents(const QString& name = QStringLiteral("feedwell.ini")) const {
    return ReadFileBytes(Path(name));
  }

  QTemporaryDir dir_;
  QLocale previousLocale_;
};

// One row of the read table: the file's raw bytes, and the section and key to look up in it.
struct ReadCase {
  const char* what;
  QByteArray file;  // empty: no file at all
  const char* section;
  const char* key;
  QString expected;  // the value read with the fallback "<fallback>"
};

// No case stores this value, so a fallback answer cannot be mistaken for an empty or a real value.
const QString kFallback = QStringLiteral("<fallback>");

TEST_F(IniFileTest, ReadsTextValues) {
  // A 200000-byte line under an unrelated key, to show that a line of that length does not hide
  // the keys after it.
  const QByteArray longLine = "Junk=" + QByteArray(200000, 'x') + '\n';
  // The explicit length keeps the embedded NUL bytes; without it, the literal would end at the
  // first one.
  const QByteArray garbage("\x00\xff\xfe\x01\x02[\x80\x81\n\x00=\x00\n", 13);
  // Section and key names match regardless of letter case, but "Default" and "DEFAULTS" are
  // different sections. On duplicates, the first key and the first section win. Reads cut values
  // to 2047 characters, so a 3000-letter value comes back as its first 2047, and a value of
  // exactly 2047 comes back whole.
  const ReadCase cases[] = {
      {"missing file", {}, "DEFAULTS", "FOLDERNAME", kFallback},
      {"missing key", "[DEFAULTS]\nSTOREID=7\n", "DEFAULTS", "FOLDERNAME", kFallback},
      {"missing section", "[CONTACTS]\nFOLDERNAME=Inbox\n", "DEFAULTS", "FOLDERNAME", kFallback},
      {"plain", "[DEFAULTS]\nFOLDERNAME=Inbox\n", "DEFAULTS", "FOLDERNAME", QStringLiteral("Inbox")},
      {"names ignore letter case", "[defaults]\nfolderName=Inbox\n", "DEFAULTS", "FOLDERNAME",
       QStringLiteral("Inbox")},
      {"Default is not DEFAULTS", "[DEFAULTS]\nUpdateDate=x\n", "Default", "UpdateDate", kFallback},
      {"empty value is a value", "[DEFAULTS]\nFOLDERNAME=\n", "DEFAULTS", "FOLDERNAME", QString()},
      {"blanks around the value go", "[DEFAULTS]\nFOLDERNAME =  My Mail  \n", "DEFAULTS", "FOLDERNAME",
       QStringLiteral("My Mail")},
      {"UTF-8 mark", "\xEF\xBB\xBF[DEFAULTS]\nFOLDERNAME=\xD7\x93\xD7\x95\xD7\x90\xD7\xA8\n", "DEFAULTS",
       "FOLDERNAME", QString::fromUtf8("\xD7\x93\xD7\x95\xD7\x90\xD7\xA8")},
      {"UTF-8 without mark", "[DEFAULTS]\nFOLDERNAME=\xE6\x94\xB6\xE4\xBB\xB6\xE7\xAE\xB1\n", "DEFAULTS",
       "FOLDERNAME", QString::fromUtf8("\xE6\x94\xB6\xE4\xBB\xB6\xE7\xAE\xB1")},
      {"UTF-16 LE mark", QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0", 22), "a", "K",
       QStringLiteral("v")},
      {"CR LF line ends", "[DEFAULTS]\r\nSTOREID=1\r\nFOLDERNAME=Inbox\r\n", "DEFAULTS", "FOLDERNAME",
       QStringLiteral("Inbox")},
      {"lone CR line ends", "[DEFAULTS]\rSTOREID=1\rFOLDERNAME=Inbox\r", "DEFAULTS", "FOLDERNAME",
       QStringLiteral("Inbox")},
      {"no line end at the end", "[DEFAULTS]\nFOLDERNAME=Inbox", "DEFAULTS", "FOLDERNAME",
       QStringLiteral("Inbox")},
      {"first of two keys wins", "[DEFAULTS]\nFOLDERNAME=first\nFOLDERNAME=second\n", "DEFAULTS",
       "FOLDERNAME", QStringLiteral("first")},
      {"first of two sections wins",
       "[DEFAULTS]\nFOLDERNAME=first\n[GRID]\nA=1\n[DEFAULTS]\nFOLDERNAME=second\n", "DEFAULTS", "FOLDERNAME",
       QStringLiteral("first")},
      {"binary garbage around", garbage + "[DEFAULTS]\nFOLDERNAME=Inbox\n" + garbage, "DEFAULTS",
       "FOLDERNAME", QStringLiteral("Inbox")},
      {"very long line before", "[DEFAULTS]\n" + longLine + "FOLDERNAME=Inbox\n", "DEFAULTS", "FOLDERNAME",
       QStringLiteral("Inbox")},
      {"value cut to 2047", "[DEFAULTS]\nFOLDERSCANID=" + QByteArray(3000, 'a') + "\n", "DEFAULTS",
       "FOLDERSCANID", QString(2047, u'a')},
      {"value of 2047 whole", "[DEFAULTS]\nFOLDERSCANID=" + QByteArray(2047, 'b') + "\n", "DEFAULTS",
       "FOLDERSCANID", QString(2047, u'b')},
  };
  // The file is removed before each case so the missing-file case finds none; a case with empty
  // bytes writes nothing at all.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(Path());
    if (!c.file.isEmpty()) Write(c.file);
    // Constructed after the write, since the object reads the file only when it is made.
    const IniFile ini(Path());
    EXPECT_EQ(ini.ReadString(QLatin1String(c.section), QLatin1String(c.key), kFallback), c.expected);
  }
}

TEST_F(IniFileTest, ACutNeverSplitsACharacter) {
  // 2046 letters and then a character outside the basic plane (two UTF-16 units).
  Write("[D]\nK=" + QByteArray(2046, 'a') + "\xF0\x9F\x98\x80tail\n");
  const QString value = IniFile(Path()).ReadString(QStringLiteral("D"), QStringLiteral("K"), kFallback);
  // The cut at 2047 would fall between the two UTF-16 units of the last character, so the whole
  // character is dropped. Only the 2046 letters remain, with nothing of the character or of the
  // tail after it.
  EXPECT_EQ(value, QString(2046, u'a'));
}

struct NumberCase {
  const char* stored;  // nullptr: the key is absent
  qint64 asInteger;    // read with fallback -1
  int asFlag;          // read with fallback true (1) and false (0): 1, 0 or -1 for "the fallback"
};

// Integers accept decimal with an optional minus sign, and hex after a 0x or 0X prefix. Trailing
// letters, a bare prefix, an empty value and a number too large for qint64 all give the fallback.
// Flags read 0 as false and any other number, negative included, as true; they fall back wherever
// the integer read does.
TEST_F(IniFileTest, ReadsIntegersAndFlags) {
  const NumberCase cases[] = {
      {nullptr, -1, -1}, {"0", 0, 0},       {"1", 1, 1},      {"2", 2, 1},
      {"5000", 5000, 1}, {"-12", -12, 1},   {"0x1F", 31, 1},  {"0X1f", 31, 1},
      {"0x", -1, -1},    {"0x0", 0, 0},     {"0xZZ", -1, -1}, {"abc", -1, -1},
      {"yes", -1, -1},   {"12abc", -1, -1}, {"", -1, -1},     {"99999999999999999999", -1, -1},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    // An absent key is a section with no lines under it, so the lookup finds the section and
    // misses only the key.
    Write(c.stored ? QByteArray("[DEFAULTS]\nN=") + c.stored + '\n' : QByteArray("[DEFAULTS]\n"));
    const IniFile ini(Path());
    const QString s = QStringLiteral("DEFAULTS");
    const QString k = QStringLiteral("N");
    EXPECT_EQ(ini.ReadInteger(s, k, -1), c.asInteger);
    // Each flag is read with both fallbacks. A parsed value gives the same answer twice, while a
    // fallback shows up as true in one read and false in the other.
    EXPECT_EQ(ini.ReadBool(s, k, true), c.asFlag == -1 ? true : c.asFlag == 1);
    EXPECT_EQ(ini.ReadBool(s, k, false), c.asFlag == -1 ? false : c.asFlag == 1);
  }
}

TEST_F(IniFileTest, DateTimesRoundTripAndMidnightIsTheDateAlone) {
  // Writes and reads go through one object with no Save, so these reads come from the object's
  // memory.
  IniFile ini(Path());
  const QString s = QStringLiteral("Default");
  const DateTime afternoon = EncodeDateTime(2026, 12, 11, 15, 4, 5);
  const DateTime midnight = EncodeDateTime(2026, 1, 2);
  const DateTime fallback = EncodeDateTime(2000, 1, 1, 1, 1, 1);
  ini.WriteDateTime(s, QStringLiteral("UpdateDate"), afternoon);
  ini.WriteDateTime(s, QStringLiteral("UpdateLastNew"), midnight);
  EXPECT_EQ(ini.ReadDateTime(s, QStringLiteral("UpdateDate"), fallback), afternoon);
  EXPECT_EQ(ini.ReadDateTime(s, QStringLiteral("UpdateLastNew"), fallback), midnight);
  // A time of exactly midnight is stored as the date alone, and reading that text gives back the
  // same midnight value.
  EXPECT_EQ(ini.ReadString(s, QStringLiteral("UpdateLastNew"), kFallback), DateTimeToText(midnight));
  EXPECT_FALSE(ini.ReadString(s, QStringLiteral("UpdateLastNew"), kFallback).contains(u':'));

  // Each bad text first overwrites the good value, so the fallback can only come from failing to
  // parse it.
  for (const char* bad : {"", "not a date", "31/31/2026 99:99:99"}) {
    SCOPED_TRACE(bad);
    ini.WriteString(s, QStringLiteral("UpdateDate"), QString::fromUtf8(bad));
    EXPECT_EQ(ini.ReadDateTime(s, QStringLiteral("UpdateDate"), fallback), fallback);
  }
  EXPECT_EQ(ini.ReadDateTime(s, QStringLiteral("Absent"), fallback), fallback);
}

TEST_F(IniFileTest, FirstWriteCreatesAUtf8FileWithItsMark) {
  IniFile ini(Path());
  const QString hebrew = QString::fromUtf8("\xD7\x93\xD7\x95\xD7\x90\xD7\xA8 \xF0\x9F\x93\xAC");
  ini.WriteString(QStringLiteral("DEFAULTS"), QStringLiteral("FOLDERNAME"), hebrew);
  EXPECT_TRUE(Contents().isEmpty()) << "nothing is written before Save";
  // Writing alone leaves no file; Save is what creates it.
  ini.Save();
  const QByteArray bytes = Contents();
  // A newly created file begins with the UTF-8 byte order mark.
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(bytes.contains(hebrew.toUtf8()));
  // The names are read back in lower case, so matching ignores case after a save as well.
  EXPECT_EQ(ini.ReadString(QStringLiteral("defaults"), QStringLiteral("foldername"), kFallback), hebrew);
}

// One row of the write table: the file before the write, and the section and key that receive the
// value "new".
struct WriteCase {
  const char* what;
  QByteArray before;
  const char* section;
  const char* key;
  const char* sectionsInOrder;  // comma-separated, as they stand in the file afterwards
  const char* keysOfSection;    // the written section's keys afterwards, in file order
};

// Replacing a key keeps its line and its stored spelling: writing "foldersCanid" overwrites
// FOLDERSCANID, and the section still lists FOLDERSCANID. A new key goes after the last key of its
// section, and a new section goes after everything else. A key given twice ends up as one line at
// the first copy's place, so STOREID stays before FOLDERSCANID.
TEST_F(IniFileTest, WritesReplaceInPlaceOrAppend) {
  const QByteArray base = "[DEFAULTS]\nFOLDERSCANID=a\nSTOREID=b\n[GRID]\nWIDTHCOLUMNRecId=10\n";
  const WriteCase cases[] = {
      {"replace keeps the place", base, "defaults", "foldersCanid", "DEFAULTS,GRID", "FOLDERSCANID,STOREID"},
      {"new key at the end of its section", base, "DEFAULTS", "FOLDERNAME", "DEFAULTS,GRID",
       "FOLDERSCANID,STOREID,FOLDERNAME"},
      {"new section at the end", base, "CONTACTS", "STOREID", "DEFAULTS,GRID,CONTACTS", "STOREID"},
      {"lone CR file", "[DEFAULTS]\rFOLDERSCANID=a\rSTOREID=b\r[GRID]\rWIDTHCOLUMNRecId=10", "DEFAULTS",
       "STOREID", "DEFAULTS,GRID", "FOLDERSCANID,STOREID"},
      {"key given twice becomes one", "[DEFAULTS]\nSTOREID=old1\nFOLDERSCANID=a\nSTOREID=old2\n[GRID]\n",
       "DEFAULTS", "STOREID", "DEFAULTS,GRID", "STOREID,FOLDERSCANID"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.before);
    IniFile ini(Path());
    const QString section = QLatin1String(c.section);
    const QString key = QLatin1String(c.key);
    ini.WriteString(section, key, QStringLiteral("new"));
    ini.Save();
    EXPECT_EQ(ini.ReadString(section, key, kFallback), QStringLiteral("new"));
    // ReadSectionKeys gives the key names in file order, spelled as they are stored in the file.
    EXPECT_EQ(ini.ReadSectionKeys(section), QString::fromLatin1(c.keysOfSection).split(u','));
    // Sections stand in the expected order in the file text.
    const QString text = QString::fromUtf8(Contents());
    // Each section must be found after the one before it. A section missing from the text gives
    // -1, which also fails the check.
    qsizetype previous = -1;
    for (const QString& name : QString::fromLatin1(c.sectionsInOrder).split(u',')) {
      const qsizetype at = text.indexOf(u'[' + name + u']');
      EXPECT_GT(at, previous) << name.toStdString();
      previous = at;
    }
    // What was not written stays as it was.
    if (section.compare(QStringLiteral("GRID"), Qt::CaseInsensitive) != 0 && c.before.contains("RecId=10")) {
      // Checked only when the case's file held this key and the write aimed at another section.
      EXPECT_EQ(ini.ReadInteger(QStringLiteral("GRID"), QStringLiteral("WIDTHCOLUMNRecId"), -1), 10);
    }
    // Likewise, FOLDERSCANID must still read "a" unless this case wrote that key itself.
    if (key.compare(QStringLiteral("FOLDERSCANID"), Qt::CaseInsensitive) != 0 &&
        c.before.contains("FOLDERSCANID=a")) {
      EXPECT_EQ(ini.ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("FOLDERSCANID"), kFallback),
                QStringLiteral("a"));
    }
  }
}

// Non-text bytes, NULs directly before a section header and a 100000-letter value must not stop
// the write from finding its section, nor lose the keys around it.
TEST_F(IniFileTest, WriteKeepsKeysAfterGarbageAndLongLines) {
  const QByteArray longValue(100000, 'z');
  Write(QByteArray("\x01\x00\xff garbage\n", 12) + "[DEFAULTS]\nLONG=" + longValue + "\nSTOREID=b\n" +
        QByteArray("\x00\x00", 2) + "[GRID]\nW=5");
  IniFile ini(Path());
  ini.WriteInteger(QStringLiteral("DEFAULTS"), QStringLiteral("TOTALMESSAGES"), 5000);
  ini.Save();
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("DEFAULTS"), QStringLiteral("TOTALMESSAGES"), -1), 5000);
  EXPECT_EQ(ini.ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("STOREID"), kFallback),
            QStringLiteral("b"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("GRID"), QStringLiteral("W"), -1), 5);
  EXPECT_TRUE(Contents().contains(longValue));  // stored whole, only the reading is cut
}

// Each object reads the file when made and writes it only on Save, whole: what another object
// saved in between is seen by the next object, and a save keeps every key it did not change.
TEST_F(IniFileTest, EachObjectReadsOnceAndSavesWhole) {
  const QString s = QStringLiteral("DEFAULTS");
  const QString k = QStringLiteral("FOLDERNAME");
  Write("[DEFAULTS]\nFOLDERNAME=edited by hand\n[Default]\nUpdateDate=keep me\n");
  IniFile writer(Path());
  writer.WriteString(s, k, QStringLiteral("one"));
  writer.WriteBool(s, QStringLiteral("SCANSUBFOLDERS"), false);
  // A second object made before Save still sees the file as it stands on disk.
  EXPECT_EQ(IniFile(Path()).ReadString(s, k, kFallback), QStringLiteral("edited by hand"));
  writer.Save();
  const IniFile reader(Path());
  EXPECT_EQ(reader.ReadString(s, k, kFallback), QStringLiteral("one"));
  // WriteBool stores false as the text "0".
  EXPECT_EQ(reader.ReadString(s, QStringLiteral("SCANSUBFOLDERS"), kFallback), QStringLiteral("0"));
  EXPECT_EQ(reader.ReadString(QStringLiteral("Default"), QStringLiteral("UpdateDate"), kFallback),
            QStringLiteral("keep me"));
  Write("[DEFAULTS]\nFOLDERNAME=edited again\n");
  EXPECT_EQ(reader.ReadString(s, k, kFallback), QStringLiteral("one")) << "read once, when made";
  // A new object reads the file afresh and so sees the later edit.
  EXPECT_EQ(IniFile(Path()).ReadString(s, k, kFallback), QStringLiteral("edited again"));
}

// Deleting matches key names regardless of case, so both Store1 and store1 go; deleting an absent
// key raises nothing. Store2 keeps its stored spelling.
TEST_F(IniFileTest, DeleteKeyRemovesEveryCopy) {
  Write("[PROFILE]\nStore1=a\nStore2=b\nstore1=c\n");
  IniFile ini(Path());
  ini.DeleteKey(QStringLiteral("profile"), QStringLiteral("STORE1"));
  ini.DeleteKey(QStringLiteral("profile"), QStringLiteral("absent"));
  ini.Save();
  EXPECT_EQ(IniFile(Path()).ReadSectionKeys(QStringLiteral("PROFILE")),
            QStringList{QStringLiteral("Store2")});
}

TEST_F(IniFileTest, ALineBreakInAValueCannotAddAKey) {
  // There is no Save here, so the checks read the object's memory. A value holding CR LF and LF
  // cannot add a line of its own to the section: STOREID stays absent, and the value still begins
  // with its first letter.
  IniFile ini(Path());
  ini.WriteString(QStringLiteral("DEFAULTS"), QStringLiteral("FOLDERNAME"),
                  QStringLiteral("a\r\nSTOREID=evil\nb"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("STOREID"), kFallback), kFallback);
  EXPECT_TRUE(
      ini.ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("FOLDERNAME"), kFallback).startsWith(u'a'));
}

// Every refused save raises "Unable to write to <full path>: <reason>" and leaves the file as it was.
TEST_F(IniFileTest, RefusedSavesRaiseWithTheReasonAndChangeNothing) {
  // Each refusal gives the path to save to, a setup step run just before, a text the error message
  // must contain, and whether the case holds only for a user other than root.
  struct Refusal {
    const char* what;
    QString path;
    std::function<void()> prepare;
    const char* reason;
    bool needsNonRoot;
  };
  const QString readOnlyFile = Path(QStringLiteral("readonly.ini"));
  const QString lockedDir = Path(QStringLiteral("locked"));
  const QString inLockedDir = lockedDir + QStringLiteral("/feedwell.ini");
  const QString link = Path(QStringLiteral("link.ini"));
  const Refusal cases[] = {
      {"folder missing", Path(QStringLiteral("no/such/folder/feedwell.ini")), [] {}, "does not exist", false},
      // A file in a folder that even root cannot write to.
      {"file of a read-only system folder", QStringLiteral("/proc/sys/feedwell.ini"), [] {}, "", false},
      // Writing through a link would change a file outside the home.
      {"symbolic link", link,
       [&] {
         // The link points at a real file holding a value, so a save that followed the link would
         // change target.ini.
         Write("[DEFAULTS]\nSTOREID=outside\n", QStringLiteral("target.ini"));
         QFile::link(Path(QStringLiteral("target.ini")), link);
       },
       "symbolic link", false},
      {"read-only folder", inLockedDir,
       [&] {
         QDir().mkpath(lockedDir);
         // The owner keeps read and search but loses write, so nothing can be created inside the
         // folder.
         QFile::setPermissions(lockedDir, QFile::ReadOwner | QFile::ExeOwner);
       },
       "Permission denied", true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsNonRoot && ::geteuid() == 0) continue;  // root writes through permissions
    c.prepare();
    // The contents before the save, or empty when the path is not a regular file; they must be the
    // same after the refusal.
    const QByteArray old = QFileInfo(c.path).isFile() ? ReadFileBytes(c.path) : QByteArray();
    // target.ini is compared in every case, not only the link's, so no refused save may change it
    // by any route.
    const QByteArray target = ReadFileBytes(Path(QStringLiteral("target.ini")));
    IniFile ini(c.path);
    ini.WriteString(QStringLiteral("DEFAULTS"), QStringLiteral("STOREID"), QStringLiteral("new"));
    // Save must throw the project's Error; returning normally is itself a failure.
    try {
      ini.Save();
      ADD_FAILURE() << "the save was not refused";
    } catch (const Error& e) {
      // The message names the absolute path, whatever form the path was given in.
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to write to ") +
                                         QFileInfo(c.path).absoluteFilePath() + QStringLiteral(": ")))
          << e.what();
      EXPECT_TRUE(e.message().contains(QLatin1String(c.reason))) << e.what();
    }
    EXPECT_EQ(QFileInfo(c.path).isFile() ? ReadFileBytes(c.path) : QByteArray(), old);
    EXPECT_EQ(ReadFileBytes(Path(QStringLiteral("target.ini"))), target);
  }
  // Gives the owner write access to the locked folder again once every case has run.
  QFile::setPermissions(lockedDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A file that cannot be read is an error naming it, never a file of defaults (which a later save
// would then write over it).
TEST_F(IniFileTest, UnreadableFilesRaiseWithTheReason) {
  // Four paths that exist but cannot serve as an ini file: a folder, a named pipe, a 5 MiB file,
  // and a file its owner may write but not read.
  QDir().mkpath(Path(QStringLiteral("adir")));
  // mkfifo must succeed; otherwise the pipe case would test a missing file instead.
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path(QStringLiteral("fifo.ini"))).constData(), 0600), 0);
  Write("[DEFAULTS]\nSTOREID=keep\n", QStringLiteral("unreadable.ini"));
  // Write-only for the owner, so only a user who bypasses permissions could read it; such runs
  // skip this case.
  QFile::setPermissions(Path(QStringLiteral("unreadable.ini")), QFile::WriteOwner);
  // 5 × 1024 × 1024 = 5242880 bytes, which the constructor must refuse as too large.
  Write(QByteArray(5 * 1024 * 1024, 'x'), QStringLiteral("huge.ini"));
  const struct {
    const char* name;
    const char* reason;
    bool needsNonRoot;
  } cases[] = {
      {"adir", "folder", false},
      {"fifo.ini", "not a regular file", false},  // must not hang waiting for a writer
      {"huge.ini", "too large", false},
      {"unreadable.ini", "Permission denied", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsNonRoot && ::geteuid() == 0) continue;
    // Constructing the object alone must throw; reaching the next line means the file was read.
    try {
      IniFile ini(Path(QLatin1String(c.name)));
      ADD_FAILURE() << "read";
    } catch (const Error& e) {
      EXPECT_TRUE(e.message().contains(Path(QLatin1String(c.name)))) << e.what();
      EXPECT_TRUE(e.message().contains(QLatin1String(c.reason))) << e.what();
    }
  }
}

// Reading needs no write access: a file its owner may only read still gives its values.
TEST_F(IniFileTest, ReadOnlyFileIsStillRead) {
  Write("[DEFAULTS]\nSTOREID=kept\n");
  QFile::setPermissions(Path(), QFile::ReadOwner);
  EXPECT_EQ(IniFile(Path()).ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("STOREID"), kFallback),
            QStringLiteral("kept"));
}

}  // namespace
}  // namespace feedwell
