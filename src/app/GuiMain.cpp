#include "app/GuiMain.h"

#include <QApplication>

#include "app/MainWindow.h"
#include "common/HomeLock.h"
#include "view/BrowserPane.h"

namespace feedwell::app {

int RunGui(int argc, char** argv, const Home& home) {
  // The web engine needs both before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  view::RegisterPreviewScheme();
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("feedwell"));

  // While another process holds the home, the window waits for it a little and keeps painting, but
  // takes no input that could start a second run meanwhile.
  HomeLock::SetWaitPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });

  MainWindow window(home);
  window.FormCreate();
  window.CreateDialogs();
  window.show();
  return app.exec();
}

}  // namespace feedwell::app
