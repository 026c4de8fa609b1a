#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>

// Helpers of the mail store tests: files of fixture stores, errors, and the application that card
// drawing needs.
namespace feedwell::test {

// The message of the feedwell::Error that `action` raises; empty when it raises none.
QString ErrorOf(const std::function<void()>& action);

// Copies the tree `from` to `to`, hidden files too; false when something could not be copied.
bool CopyTree(const QString& from, const QString& to);

// Writes (or appends) `bytes` to `path`, making its folder; a failure fails the running test.
void WriteTestFile(const QString& path, const QByteArray& bytes,
                   QIODevice::OpenMode mode = QIODevice::WriteOnly);

// A QGuiApplication on the offscreen platform, made once: card text needs fonts, fonts need one.
void EnsureGuiApplication(const char* name);

}  // namespace feedwell::test
