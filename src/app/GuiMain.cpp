#include "app/GuiMain.h"

#include <QApplication>

#include "app/MainWindow.h"
#include "cli/Cli.h"
#include "common/Home.h"
#include "common/HomeLock.h"
#include "view/BrowserPane.h"

namespace feedwell::app {

int RunGui(int argc, char** argv) {
  // The web engine needs both before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  view::RegisterPreviewScheme();
  QApplication app(argc, argv);
  const char* homeArgument = cli::HomeArgument(argc, argv);
  const Home home = Home::Resolve(homeArgument ? QString::fromLocal8Bit(homeArgument) : QString());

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
