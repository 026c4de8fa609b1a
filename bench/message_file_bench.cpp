// Reading one message file whatever a sender made of it: the time and the memory of ReadMessageFile
// on hostile shapes at four sizes doubling from 4 MB to 32 MB, next to GMime parsing the same file
// unbounded (what the store did before it counted the message's shape first). Goals: time linear in
// the size (about 2× per doubling at most), and extra memory bounded whatever the size.
//   build/<dir>/bench/message_file_bench
// "extra_MB" is the peak growth of the heap while one file is read, measured in a child process
// (fork) so that each case starts from the same state.
#include <gmime/gmime.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "common/Error.h"
#include "mailstore/MaildirMessage.h"

namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

QByteArray Repeat(const QByteArray& unit, qint64 size) {
  QByteArray out;
  out.reserve(size + unit.size());
  while (out.size() < size) out += unit;
  return out;
}

// Each shape: a message of about `size` bytes.
const std::map<std::string, std::function<QByteArray(qint64)>>& Shapes() {
  static const std::map<std::string, std::function<QByteArray(qint64)>> shapes = {
      {"tiny_parts",
       [](qint64 size) {
         return "From: a@b.c\nSubject: parts\nContent-Type: multipart/mixed; boundary=\"b\"\n\n" +
                Repeat("--b\nContent-Type: text/plain\n\nx\n", size) + "--b--\n";
       }},
      {"header_lines", [](qint64 size) { return "From: a@b.c\n" + Repeat("X-H: y\n", size) + "\nbody\n"; }},
      {"folded_subject",
       [](qint64 size) { return "From: a@b.c\nSubject: x\n" + Repeat(" y\n", size) + "\nbody\n"; }},
      {"one_long_header",
       [](qint64 size) { return "From: a@b.c\nSubject: " + QByteArray(size, 'x') + "\n\nbody\n"; }},
      // As much structure as the bounds let through (9,999 parts of four header lines each), then
      // an attachment up to the size: read, with the most memory any message may cost.
      {"parts_at_the_bound",
       [](qint64 size) {
         QByteArray message =
             "From: a@b.c\nSubject: bound\nContent-Type: multipart/mixed; boundary=\"b\"\n\n";
         for (int i = 0; i < 9998; ++i)
           message += "--b\nContent-Type: text/plain\nX-A: 1\nX-B: 2\nX-C: 3\n\nx\n";
         message += "--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n";
         return message + Repeat(QByteArray(76, 'A') + '\n', size - message.size()) + "--b--\n";
       }},
      // A real large mail: a short text and a base64 attachment. It is read, not refused.
      {"attachment",
       [](qint64 size) {
         return "From: a@b.c\nSubject: big\nContent-Type: multipart/mixed; boundary=\"x\"\n\n--x\n"
                "Content-Type: text/plain\n\nsmall text\n--x\nContent-Type: application/octet-stream\n"
                "Content-Transfer-Encoding: base64\n\n" +
                Repeat(QByteArray(76, 'A') + '\n', size) + "--x--\n";
       }},
  };
  return shapes;
}

class Files {
 public:
  QByteArray Path(const std::string& shape, qint64 size) {
    const QByteArray path = QFile::encodeName(dir_.path()) + '/' + QByteArray::fromStdString(shape) + '-' +
                            QByteArray::number(size);
    if (!written_.count(path.toStdString())) {
      QFile file(QFile::decodeName(path));
      if (!file.open(QIODevice::WriteOnly) || file.write(Shapes().at(shape)(size)) < 0) std::abort();
      written_[path.toStdString()] = true;
    }
    return path;
  }

 private:
  QTemporaryDir dir_;
  std::map<std::string, bool> written_;
};

Files& TheFiles() {
  static Files files;
  return files;
}

long StatusKilobytes(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  long value = -1;
  while (status && std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, std::strlen(field)) == 0) value = std::atol(line + std::strlen(field));
  }
  if (status) std::fclose(status);
  return value;
}

// The growth of the resident set's peak while `read` runs, in a child process: what the parent
// freed is given back first, then the peak is reset to the resident set.
double ExtraMegabytes(const std::function<void()>& read) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    ::malloc_trim(0);
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", clear);
      std::fclose(clear);
    }
    const long before = StatusKilobytes("VmRSS:");
    read();
    const long extra = StatusKilobytes("VmHWM:") - before;
    if (::write(pipeFds[1], &extra, sizeof extra) != sizeof extra) ::_exit(1);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  long extra = -1;
  if (::read(pipeFds[0], &extra, sizeof extra) != sizeof extra) extra = -1;
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  return static_cast<double>(extra) / 1024.0;
}

void ReadThroughStore(const QByteArray& path) {
  try {
    const feedwell::mailstore::MessageContent content = feedwell::mailstore::ReadMessageFile(path);
    benchmark::DoNotOptimize(content.htmlBody.size());
  } catch (const feedwell::Error&) {
    // Refused: that is the bound at work.
  }
}

void ParseWithGMimeAlone(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY);
  GMimeStream* stream = g_mime_stream_fs_new(fd);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_persist_stream(parser, TRUE);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  benchmark::DoNotOptimize(message);
  if (message) g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
}

using Reader = void (*)(const QByteArray&);

// Memory is measured before any timing: a parent whose heap already grew (GMime keeps what it
// freed in reach) would let a child grow without counting.
std::map<std::string, double>& Measured() {
  static std::map<std::string, double> measured;
  return measured;
}

std::string Key(const std::string& reader, const std::string& shape, qint64 megabytes) {
  return reader + '/' + shape + '/' + std::to_string(megabytes);
}

struct ReaderCase {
  const char* name;
  Reader read;
  int largest;  // MB; GMime alone needs up to 70× the file in memory
};
const ReaderCase kReaders[] = {{"ReadMessageFile", ReadThroughStore, 32},
                               {"GMimeAlone", ParseWithGMimeAlone, 16}};

void Run(benchmark::State& state, const ReaderCase& reader, const std::string& shape) {
  const QByteArray path = TheFiles().Path(shape, state.range(0) * kMegabyte);
  for (auto _ : state) reader.read(path);
  state.counters["extra_MB"] = Measured()[Key(reader.name, shape, state.range(0))];
  state.SetBytesProcessed(state.iterations() * state.range(0) * kMegabyte);
}

void RegisterAll() {
  g_mime_init();
  for (const ReaderCase& reader : kReaders) {
    for (const auto& [shape, make] : Shapes()) {
      for (int megabytes = 4; megabytes <= reader.largest; megabytes *= 2) {
        const QByteArray path = TheFiles().Path(shape, megabytes * kMegabyte);
        Measured()[Key(reader.name, shape, megabytes)] = ExtraMegabytes([&] { reader.read(path); });
      }
      auto* benchmark = benchmark::RegisterBenchmark(
          (std::string(reader.name) + '/' + shape).c_str(),
          [&reader, shape = shape](benchmark::State& state) { Run(state, reader, shape); });
      benchmark->RangeMultiplier(2)->Range(4, reader.largest)->Unit(benchmark::kMillisecond);
      if (reader.read == ParseWithGMimeAlone) benchmark->Iterations(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // GLib's slice allocator keeps freed objects for reuse, which would hide a child's growth.
  ::setenv("G_SLICE", "always-malloc", 1);
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
