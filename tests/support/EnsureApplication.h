#pragma once

namespace feedwell::test {

// Makes the process's application object when it has none yet; it stays until the tests are done.
// Local event loops, sockets and timers need a QCoreApplication; fonts need a QGuiApplication,
// which runs on the offscreen platform unless QT_QPA_PLATFORM names another.
void EnsureApplication();
void EnsureGuiApplication();

}  // namespace feedwell::test
