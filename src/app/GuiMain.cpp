#include "app/GuiMain.h"

#include <QApplication>

#include "app/FirstRunWizard.h"
#include "app/MainWindow.h"
#include "common/HomeCreation.h"
#include "common/HomeLock.h"
#include "view/BrowserPane.h"

namespace feedwell::app {

std::unique_ptr<MainWindow> OpenMainWindow(const Home& home, const mailstore::DetectionRoots& roots) {
  Home start = home;
  // Only a home that is not there at all: one that lost its templates is the user's to mend.
  if (StateOf(home) == HomeState::Absent) {
    FirstRunWizard wizard(home, roots);
    wizard.exec();
    start = wizard.chosenHome();
  }
  auto window = std::make_unique<MainWindow>(start);
  window->SetStoreSearch(roots);
  window->FormCreate();
  window->CreateDialogs();
  window->show();
  return window;
}

int RunGui(int argc, char** argv, const Home& home) {
  // The web engine needs both before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  view::RegisterPreviewScheme();
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("feedwell"));

  // While another process holds the home, the window waits for it a little and keeps painting, but
  // takes no input that could start a second run meanwhile.
  HomeLock::SetWaitPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });

  const std::unique_ptr<MainWindow> window =
      OpenMainWindow(home, mailstore::DetectionRoots::FromEnvironment());
  return app.exec();
}

}  // namespace feedwell::app
