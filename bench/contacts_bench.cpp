// The `feedwell contacts` command on a vCard folder of 1,000 contacts, each with a photo. A first
// run draws every card once, cuts its 70 × 70 square and saves it atomically; a second run over the
// same cards draws nothing and writes no file. Goal: the second at least ten times faster.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include "cli/Command.h"
#include "common/Home.h"
#include "common/TextFile.h"

namespace {

// Benchmarks the contacts command on a temporary home of generated vCards whose photos are inline
// PNG data URIs. ContactsHome builds the folder tree, copies the example templates, writes the
// cards and an ini that names the Contacts store, and each benchmark keeps its own static home
// until the program exits. The first-run benchmark deletes Data/contacts and the thumbs index
// before each timed run. The unchanged-run benchmark primes the home once, records modification
// times, and afterwards counts the files whose state changed.
constexpr int kContacts = 1000;

// Each photo is a 96 × 96 gradient shifted by i, so every card differs; for i = 0 the pixel at (1,
// 2) is rgb(1, 4, 2). The PNG bytes come back base64-encoded, ready to follow the data URI prefix.
QByteArray Photo(int i) {
  QImage photo(96, 96, QImage::Format_RGB32);
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x)
      photo.setPixel(x, y, qRgb((x + i) % 256, (y * 2 + i) % 256, (x * y + i) % 256));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  photo.save(&buffer, "PNG");
  return bytes.toBase64();
}

class ContactsHome {
 public:
  // Folders are made first because the copies and card writes below fail silently into missing
  // directories; only *.html templates are copied.
  ContactsHome() {
    const QString root = dir_.path();
    for (const char* sub : {"Templates", "Data/contacts", "Data/Exclude", "Contacts"})
      QDir().mkpath(root + u'/' + QLatin1String(sub));
    const QString templates = feedwell::FindExampleTemplates();
    for (const QString& name : QDir(templates).entryList({QStringLiteral("*.html")}, QDir::Files))
      QFile::copy(templates + u'/' + name, root + QStringLiteral("/Templates/") + name);
    for (int i = 0; i < kContacts; ++i) {
      QFile file(root + QStringLiteral("/Contacts/person-%1.vcf").arg(i));
      file.open(QIODevice::WriteOnly);
      // Card lines end in CRLF and the photo sits inline, so reading any card means decoding its
      // image.
      file.write("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Person " + QByteArray::number(i) + "\r\nEMAIL:person" +
                 QByteArray::number(i) + "@example.com\r\nPHOTO:data:image/png;base64," + Photo(i) +
                 "\r\nEND:VCARD\r\n");
    }
    // The ini makes Contacts the profile's first store and points the contacts section at that
    // store with a folder id of ".".
    feedwell::WriteTextFile(
        root + QStringLiteral("/feedwell.ini"),
        QStringLiteral("[PROFILE]\nStore1=Contacts\n[CONTACTS]\nFOLDERSCANID=.\nSTOREID=Contacts\n"));
  }
  QString path() const { return dir_.path(); }

 private:
  // The whole tree is removed when the home is destroyed, which for the static homes is at program
  // exit.
  QTemporaryDir dir_;
};

// Both streams write into one local string that is discarded, so command output never reaches the
// report; success means exit code 0 with no arguments.
bool RunContacts(const QString& home) {
  QString output;
  QTextStream out(&output);
  QTextStream err(&output);
  feedwell::cli::CommandContext context{feedwell::Home(home, QStringLiteral("feedwell")), false, out, err};
  return feedwell::cli::RunContacts(context, {}) == 0;
}

// Every file of Data/contacts and the index with its modification time: a write changes it.
QStringList FileStates(const QString& home) {
  QStringList states;
  const QDir contacts(home + QStringLiteral("/Data/contacts"));
  QStringList paths;
  for (const QString& name : contacts.entryList(QDir::Files)) paths << contacts.filePath(name);
  paths << home + QStringLiteral("/feedwell.thumbs");
  for (const QString& path : paths) {
    const QFileInfo info(path);
    states << path + u' ' + QString::number(info.lastModified().toMSecsSinceEpoch());
  }
  return states;
}

void BM_ContactsFirstRun(benchmark::State& state) {
  // Built on the first call, before the loop, so making 1,000 cards is never timed.
  static ContactsHome home;
  for (auto _ : state) {
    state.PauseTiming();
    // Removing the thumbnails and the index makes every iteration a true first run; mkpath
    // restores the empty folder.
    QDir(home.path() + QStringLiteral("/Data/contacts")).removeRecursively();
    QDir().mkpath(home.path() + QStringLiteral("/Data/contacts"));
    QFile::remove(home.path() + QStringLiteral("/feedwell.thumbs"));
    state.ResumeTiming();
    if (!RunContacts(home.path())) state.SkipWithError("contacts run failed");
  }
  // Checked once after the last iteration: any count other than kContacts fails the benchmark.
  const int made =
      QDir(home.path() + QStringLiteral("/Data/contacts")).entryList({QStringLiteral("person*.bmp")}).size();
  if (made != kContacts) state.SkipWithError("not every contact got a thumbnail");
  state.counters["contacts"] = kContacts;
}
BENCHMARK(BM_ContactsFirstRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ContactsUnchangedRun(benchmark::State& state) {
  static ContactsHome home;
  // The untimed priming run makes every timed iteration a run over unchanged cards.
  if (!RunContacts(home.path())) state.SkipWithError("first contacts run failed");
  const QStringList before = FileStates(home.path());
  QThread::msleep(20);  // so that a rewrite would show in the modification times
  for (auto _ : state) {
    if (!RunContacts(home.path())) state.SkipWithError("contacts run failed");
  }
  const QStringList after = FileStates(home.path());
  int written = 0;
  // Entries are compared by position, both lists coming from the same sorted listing; a changed
  // time, a new file or an extra entry each adds one, so 1,001 entries before and 1,002 after
  // counts the last one.
  for (qsizetype i = 0; i < after.size(); ++i) written += i < before.size() && before[i] == after[i] ? 0 : 1;
  state.counters["files_written"] = written;
  state.counters["contacts"] = kContacts;
}
BENCHMARK(BM_ContactsUnchangedRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Lets QGuiApplication start without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
