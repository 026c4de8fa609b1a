// The IMAP store on a loopback Dovecot with a 50,000-message INBOX: the newest 100 messages read as
// the scan reads them (all six properties), through the whole scan (actScanExecute: table and
// page too), and again with nothing new; against a Python imaplib script doing the plain thing
// (SEARCH ALL, then FETCH the last 100 with BODY.PEEK[]) in the same run. Each reports its time,
// the commands it sent and the bytes it received; ours also the size of the newest 100 messages'
// text parts, the goal for bytes being within twice that.
//
// Needs Dovecot and the test server scripts (tests/servers); setting up takes a minute.
//   build/gui/bench/imap_scan_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "cli/Command.h"
#include "collection/FolderScan.h"
#include "collection/Session.h"
#include "common/Home.h"
#include "common/Host.h"
#include "common/TextFile.h"
#include "mailstore/imap/ImapStore.h"

namespace {

using namespace feedwell;
using namespace feedwell::mailstore::imap;
using feedwell::mailstore::Application;

constexpr int kMessages = 50000;
constexpr int kNewest = 100;
const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("secret");

QString ServerScripts() {
  const QString fromEnv = qEnvironmentVariable("FEEDWELL_SOURCE_DIR");
  return (fromEnv.isEmpty() ? QStringLiteral(FEEDWELL_SOURCE_TEMPLATES "/..") : fromEnv) +
         QStringLiteral("/tests/servers");
}

QByteArray Paragraphs(int i, int count) {
  QByteArray text;
  for (int p = 0; p < count; ++p)
    text += "Paragraph " + QByteArray::number(p) + " of message " + QByteArray::number(i) +
            ": the sort of sentence a newsletter or a colleague would write, long enough to wrap once.\n";
  return text;
}

// A message as a mail program sends it: text and HTML alternatives; every tenth of the recent ones
// (the last thousand and those appended late) carries a 60 KB attachment.
struct BenchMessage {
  QByteArray bytes;
  qint64 htmlBytes = 0;  // the part the store shows
};

BenchMessage MakeMessage(int i) {
  const bool late = i % 500 == 7;
  const bool recent = i >= kMessages - 1000 || late;
  const QByteArray plain = Paragraphs(i, recent ? 10 : 3);
  const QByteArray html =
      "<html><body><p>" + Paragraphs(i, recent ? 10 : 3).replace("\n", "</p>\n<p>") + "</p></body></html>";
  QByteArray body = "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + plain +
                    "\r\n--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n--alt--\r\n";
  QByteArray contentType = "multipart/alternative; boundary=alt";
  if ((recent && i % 10 == 0) || (late && i % 5000 == 7)) {
    QByteArray attachment;
    for (int line = 0; line < 800; ++line)
      attachment += QByteArray(76, static_cast<char>('A' + (i + line) % 26)) + "\r\n";
    body = "--mix\r\nContent-Type: " + contentType + "\r\n\r\n" + body +
           "\r\n--mix\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=r.pdf\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           attachment + "--mix--\r\n";
    contentType = "multipart/mixed; boundary=mix";
  }
  BenchMessage message;
  message.bytes = "From: Sender " + QByteArray::number(i % 50) + " <sender" + QByteArray::number(i % 50) +
                  "@example.com>\r\nTo: me@example.com\r\nSubject: Message number " + QByteArray::number(i) +
                  "\r\nDate: Mon, 07 Dec 2026 09:00:00 +0000\r\nMessage-ID: <bench-" + QByteArray::number(i) +
                  "@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: " + contentType + "\r\n\r\n" + body;
  message.htmlBytes = html.size();
  return message;
}

// A Dovecot of its own whose INBOX holds kMessages messages, written as Maildir files whose times
// are their INTERNALDATEs. Message i arrived i minutes after the first, except that every 500th
// was appended late with a recent date, so some of the newest sit at low sequence numbers.
class BenchServer {
 public:
  BenchServer() {
    chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    Run(QStringLiteral("make-certs"), {dir_.path()});
    Run(QStringLiteral("dovecot"), {QStringLiteral("start"), dir_.path()});
    QFile env(dir_.filePath(QStringLiteral("dovecot.env")));
    env.open(QIODevice::ReadOnly);
    port_ = static_cast<quint16>(QString::fromLatin1(env.readLine()).section(u'=', 1).trimmed().toUInt());

    const QString cur =
        dir_.path() + QStringLiteral("/dovecot/home/") + kUser + QStringLiteral("/Maildir/cur");
    QDir().mkpath(cur);
    for (const char* sub : {"new", "tmp"}) QDir().mkpath(cur + QStringLiteral("/../") + QLatin1String(sub));
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    std::vector<std::pair<QDateTime, qint64>> dated;
    for (int i = 0; i < kMessages; ++i) {
      const BenchMessage message = MakeMessage(i);
      const QDateTime when =
          (i % 500 == 7) ? start.addSecs(60LL * (kMessages + i % 97)) : start.addSecs(60LL * i);
      QFile file(cur + QStringLiteral("/%1.M%2.bench:2,S").arg(1700000000 + i).arg(i));
      file.open(QIODevice::WriteOnly);
      file.write(message.bytes);
      file.flush();  // or closing would write the data, and the time, later
      file.setFileTime(when, QFileDevice::FileModificationTime);
      dated.emplace_back(when, message.htmlBytes);
    }
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int i = 0; i < kNewest; ++i) newestTextBytes_ += dated[static_cast<size_t>(i)].second;
    if (geteuid() == 0)
      Run(QString(), {QStringLiteral("chown"), QStringLiteral("-R"), QStringLiteral("nobody:nogroup"),
                      dir_.path() + QStringLiteral("/dovecot/home")});
  }

  ~BenchServer() { Run(QStringLiteral("dovecot"), {QStringLiteral("stop"), dir_.path()}); }

  ImapAccount Account() const {
    ImapAccount account = ParseImapAccount(QStringLiteral("imaps://%1@127.0.0.1:%2").arg(kUser).arg(port_));
    account.caFile = dir_.filePath(QStringLiteral("ca.pem"));
    return account;
  }
  quint16 port() const { return port_; }
  QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
  qint64 newestTextBytes() const { return newestTextBytes_; }

 private:
  static void Run(const QString& script, const QStringList& args) {
    if (script.isEmpty()) {
      QProcess::execute(args.first(), args.mid(1));
    } else if (QProcess::execute(ServerScripts() + u'/' + script, args) != 0) {
      qFatal("imap_scan_bench: %s failed", qPrintable(script));
    }
  }

  QTemporaryDir dir_;
  quint16 port_ = 0;
  qint64 newestTextBytes_ = 0;
};

BenchServer& Server() {
  static BenchServer server;
  return server;
}

// What a scan needs of a window: nothing here.
class QuietHost : public Host {
 public:
  void SetStatusText(const QString&) override {}
  void LogActivity(const QString&) override {}
  void ClearActivityLog() override {}
  void SuspendList() override {}
  void ResumeList() override {}
  void FocusFirstRow() override {}
  QVector<PageRow> RowsInViewOrder() override { return {}; }
  void ProcessEvents() override {}
  void ShowMessage(const QString&) override {}
};

// Commands and bytes of the runs measured; commands after sign-in count from the one that signed in.
struct Tally {
  qint64 commands = 0;
  qint64 afterSignIn = 0;
  qint64 bytes = 0;
  int runs = 0;
};

struct Probe {
  std::shared_ptr<ImapTraffic> traffic = std::make_shared<ImapTraffic>();
  std::shared_ptr<qint64> atSignIn = std::make_shared<qint64>(0);

  void AddTo(Tally& tally) const {
    tally.commands += traffic->commands;
    tally.afterSignIn += traffic->commands - *atSignIn;
    tally.bytes += traffic->bytesReceived;
    ++tally.runs;
  }
};

ImapStoreOptions Options(const QString& cacheDir, const Probe& probe) {
  ImapStoreOptions options;
  options.cacheDir = cacheDir;
  options.password = [](const ImapAccount&) { return kPassword; };
  options.connection.traffic = probe.traffic;
  options.connection.onCommand = [probe](const QByteArray& line) {
    if (line.contains(" AUTHENTICATE") || line.contains(" LOGIN")) *probe.atSignIn = probe.traffic->commands;
  };
  return options;
}

void Report(benchmark::State& state, const Tally& tally) {
  if (tally.runs == 0) return;
  const double runs = tally.runs;
  state.counters["commands"] = static_cast<double>(tally.commands) / runs;
  state.counters["after_signin"] = static_cast<double>(tally.afterSignIn) / runs;
  state.counters["bytes_received"] = static_cast<double>(tally.bytes) / runs;
  state.counters["text_bytes"] = static_cast<double>(Server().newestTextBytes());
  state.counters["bytes_per_text_byte"] =
      static_cast<double>(tally.bytes) / runs / static_cast<double>(Server().newestTextBytes());
}

// The newest 100 read as the scan reads them, from sign-in to log-off.
void ReadNewest(Application& app) {
  auto ns = app.GetNamespace(QStringLiteral("MAPI"));
  ns->Logon({}, {}, false, false);
  auto items = ns->GetFolderFromID(QStringLiteral("INBOX"), Server().Account().url)->Items();
  items->Sort(QStringLiteral("ReceivedTime"), true);
  for (int i = 1; i <= std::min(kNewest, items->Count()); ++i) {
    auto item = items->Item(i);
    benchmark::DoNotOptimize(item->SentOn() + item->ReceivedTime());
    benchmark::DoNotOptimize(item->HTMLBody().size() + item->SenderEmailAddress().size() +
                             item->EntryID().size() + item->Subject().size());
  }
  ns->Logoff();
}

void BM_ImapReadNewest100(benchmark::State& state) {
  Server();
  const bool rescan = state.range(0) == 1;
  QTemporaryDir cache;
  // Untimed, as a warm-up for the server too (its index and cache of message structures).
  ReadNewest(*MakeImapStore({Server().Account()}, Options(cache.path(), Probe())));
  Tally tally;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir fresh;
    Probe probe;
    auto app = MakeImapStore({Server().Account()}, Options(rescan ? cache.path() : fresh.path(), probe));
    state.ResumeTiming();
    ReadNewest(*app);
    probe.AddTo(tally);
  }
  Report(state, tally);
}
BENCHMARK(BM_ImapReadNewest100)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("rescan")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The whole scan as `feedwell scan` runs it: the store, the table, the page.
void BM_ImapScanExecute(benchmark::State& state) {
  Server();
  const bool rescan = state.range(0) == 1;
  QTemporaryDir home;
  for (const char* sub : {"Templates", "Data/contacts", "Data/Exclude"})
    QDir().mkpath(home.filePath(QLatin1String(sub)));
  const QString templates = FindExampleTemplates();
  for (const QString& name : QDir(templates).entryList({QStringLiteral("*.html")}, QDir::Files))
    QFile::copy(templates + u'/' + name, home.filePath(QStringLiteral("Templates/") + name));
  QTemporaryDir cache;
  QuietHost host;
  auto scan = [&](Application& app) {
    Session session{Home(home.path(), QStringLiteral("feedwell"))};
    session.recordTemplate = ReadTextFile(home.filePath(QStringLiteral("Templates/msgrecord.html")));
    session.config.FolderToScanEntryID = QStringLiteral("INBOX");
    session.config.FolderToScanStoreID = Server().Account().url;
    session.config.ScanSubFolders = false;
    session.config.IncludeUnknown = true;
    actScanExecute(session, host, app);
  };
  if (rescan) scan(*MakeImapStore({Server().Account()}, Options(cache.path(), Probe())));
  Tally tally;
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(home.filePath(QStringLiteral("feedwell.data")));
    QTemporaryDir fresh;
    Probe probe;
    auto app = MakeImapStore({Server().Account()}, Options(rescan ? cache.path() : fresh.path(), probe));
    state.ResumeTiming();
    scan(*app);
    probe.AddTo(tally);
  }
  Report(state, tally);
}
BENCHMARK(BM_ImapScanExecute)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("rescan")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

const char kPlainScript[] = R"py(
import imaplib, json, ssl, sys, time
host, port, user, password, cafile = sys.argv[1:6]
counted = {"bytes": 0, "commands": 0}
class Counting(imaplib.IMAP4_SSL):
    def read(self, size):
        data = super().read(size); counted["bytes"] += len(data); return data
    def readline(self):
        line = super().readline(); counted["bytes"] += len(line); return line
    def _command(self, name, *args):
        counted["commands"] += 1; return super()._command(name, *args)
start = time.monotonic()
m = Counting(host, int(port), ssl_context=ssl.create_default_context(cafile=cafile))
m.login(user, password)
signed_in = counted["commands"]
m.select("INBOX")
typ, data = m.search(None, "ALL")
last = data[0].split()[-100:]
typ, messages = m.fetch(b",".join(last), "(BODY.PEEK[])")
m.logout()
print(json.dumps({"seconds": time.monotonic() - start, "commands": counted["commands"],
                  "after_signin": counted["commands"] - signed_in, "bytes": counted["bytes"],
                  "messages": sum(1 for part in messages if isinstance(part, tuple))}))
)py";

void BM_PythonImaplibLast100(benchmark::State& state) {
  Server();
  QTemporaryDir dir;
  const QString script = dir.filePath(QStringLiteral("plain.py"));
  QFile file(script);
  file.open(QIODevice::WriteOnly);
  file.write(kPlainScript);
  file.close();
  auto run = [&] {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {script, QStringLiteral("127.0.0.1"), QString::number(Server().port()), kUser, kPassword,
                  Server().caFile()});
    python.waitForFinished(300000);
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    if (result.isEmpty()) state.SkipWithError(python.readAllStandardError().constData());
    return result;
  };
  if (run().isEmpty()) return;  // untimed: the server warms up as it did for ours
  double commands = 0, afterSignIn = 0, bytes = 0;
  int runs = 0;
  for (auto _ : state) {
    const QJsonObject result = run();
    if (result.isEmpty()) break;
    state.SetIterationTime(result.value(QStringLiteral("seconds")).toDouble());
    commands += result.value(QStringLiteral("commands")).toDouble();
    afterSignIn += result.value(QStringLiteral("after_signin")).toDouble();
    bytes += result.value(QStringLiteral("bytes")).toDouble();
    ++runs;
  }
  if (runs == 0) return;
  state.counters["commands"] = commands / runs;
  state.counters["after_signin"] = afterSignIn / runs;
  state.counters["bytes_received"] = bytes / runs;
  state.counters["text_bytes"] = static_cast<double>(Server().newestTextBytes());
  state.counters["bytes_per_text_byte"] = bytes / runs / static_cast<double>(Server().newestTextBytes());
}
BENCHMARK(BM_PythonImaplibLast100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
