#include "support/StoreFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <memory>

#include "common/Error.h"

namespace feedwell::test {

QString ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.message();
  }
  return {};
}

bool CopyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString source = it.next();
    const QString target = to + source.mid(from.size());
    if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(source, target)) return false;
  }
  return true;
}

void WriteTestFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(mode)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

namespace {

// Owns the application for the rest of the run and ends it when the tests are done, before the
// program's static objects go: destroyed among them, it leaves its font caches behind, which
// LeakSanitizer reports.
class GuiApplicationEnvironment : public ::testing::Environment {
 public:
  explicit GuiApplicationEnvironment(const char* name) : program_(name) {
    argv_[0] = program_.data();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  QByteArray program_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace

void EnsureGuiApplication(const char* name) {
  if (QGuiApplication::instance()) return;
  ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment(name));
}

}  // namespace feedwell::test
