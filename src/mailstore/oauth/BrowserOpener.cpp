#include "mailstore/oauth/BrowserOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace feedwell::mailstore::oauth {

bool OpenInSystemBrowser(const QUrl& url) {
  // The headless platforms (the command line's "offscreen") open nothing and only say so in a
  // warning, so they go straight to xdg-open, as the desktop handler would.
  const bool desktop = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
                       QGuiApplication::platformName() != QLatin1String("offscreen") &&
                       QGuiApplication::platformName() != QLatin1String("minimal");
  if (desktop && QDesktopServices::openUrl(url)) return true;
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (!opener.isEmpty() && QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)})) return true;
  const QString browser = qEnvironmentVariable("BROWSER").section(u':', 0, 0);
  return !browser.isEmpty() && QProcess::startDetached(browser, {url.toString(QUrl::FullyEncoded)});
}

}  // namespace feedwell::mailstore::oauth
