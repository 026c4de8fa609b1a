// The account dialog's OAuth2 sign-in, end to end: "Sign In..." runs the browser flow against the
// test authorization server (a stand-in browser follows the address) and says where the refresh
// token went; "Test" then signs in to the Dovecot that asks that server about tokens. No keyring
// answers here, so the token goes to the file in the home. No secret shows in the dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSpinBox>
#include <QTest>
#include <map>

#include "GuiTestApp.h"
#include "ModalAnswers.h"
#include "app/dialogs/AccountDialog.h"
#include "mailstore/EventWait.h"
#include "mailstore/oauth/RefreshTokens.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"

namespace feedwell::app {
namespace {

using test::Click;
using test::Type;

// What tests/servers/oauth/oauth-servers started (the oauth_servers fixture).
std::map<QString, QString> ReadServers() {
  std::map<QString, QString> env;
  const QString dir = qEnvironmentVariable("FEEDWELL_OAUTH_SERVERS");
  QFile file(dir + QStringLiteral("/oauth.env"));
  if (dir.isEmpty() || !file.open(QIODevice::ReadOnly)) return env;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) env[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
  }
  return env;
}

// Every secret the authorization server issued to `clientId`.
QStringList Issued(const QString& controlUrl, const QString& clientId) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(controlUrl + QStringLiteral("/control/state"))};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  std::unique_ptr<QNetworkReply> reply(
      network.post(request, QJsonDocument(QJsonObject{{QStringLiteral("client_id"), clientId}}).toJson()));
  mailstore::WaitUntil([&] { return reply->isFinished(); }, QDeadlineTimer(10000));
  QStringList secrets;
  for (const QJsonValue& value :
       QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("issued")).toArray())
    secrets << value.toString();
  return secrets;
}

QString Label(QWidget* window, const char* name) {
  return window->findChild<QLabel*>(QLatin1String(name))->text();
}

TEST(AccountOAuth, SignInKeepsTheTokenAndTestSignsInWithIt) {
  const std::map<QString, QString> servers = ReadServers();
  ASSERT_FALSE(servers.empty()) << "no OAuth2 test servers: run with ctest (the oauth_servers fixture)";
  // No desktop: the browser is opened through xdg-open, which runs $BROWSER; and no keyring.
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  qputenv("BROWSER", servers.at(QStringLiteral("OAUTH_BROWSER")).toUtf8());
  qputenv("FEEDWELL_TEST_BROWSER_CA", servers.at(QStringLiteral("OAUTH_CA_FILE")).toUtf8());
  qputenv("FEEDWELL_TEST_BROWSER_MODE", "follow");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/feedwell-test-bus");

  const QString base = servers.at(QStringLiteral("OAUTH_BASE_URL"));
  const QString clientId = QStringLiteral("gui-client-%1").arg(QCoreApplication::applicationPid());
  const QString user = QStringLiteral("guiuser%1").arg(QCoreApplication::applicationPid());
  test::TempHome home;
  AccountDialog dialog(home.home());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  Type(&dialog, "edtServer", QStringLiteral("127.0.0.1"));
  dialog.findChild<QSpinBox*>(QStringLiteral("spnPort"))
      ->setValue(servers.at(QStringLiteral("OAUTH_IMAPS_PORT")).toInt());
  Type(&dialog, "edtUser", user);
  Type(&dialog, "edtCaFile", servers.at(QStringLiteral("OAUTH_CA_FILE")));
  dialog.ShowMethod(AccountDialog::OAuth2);
  auto* provider = dialog.findChild<QComboBox*>(QStringLiteral("cmbProvider"));
  provider->setCurrentIndex(provider->findData(QStringLiteral("custom")));
  Type(&dialog, "edtClientId", clientId);
  Type(&dialog, "edtAuthorizationUrl", base + QStringLiteral("/authorize"));
  Type(&dialog, "edtTokenUrl", base + QStringLiteral("/token"));
  Type(&dialog, "edtScope", QStringLiteral("imap offline"));

  QString during;
  QTimer waiting;
  QObject::connect(&waiting, &QTimer::timeout, [&] {
    if (during.isEmpty() && Label(&dialog, "lblSignIn").contains(QStringLiteral("sign-in page")))
      during = Label(&dialog, "lblSignIn");
  });
  waiting.start(5);
  Click(&dialog, "btnSignIn");
  waiting.stop();

  const QString tokenFile = mailstore::oauth::TokenFilePath(home.home().dir());
  const QString signedIn = Label(&dialog, "lblSignIn");
  EXPECT_TRUE(signedIn.startsWith(QStringLiteral("Signed in. The desktop keyring did not answer")))
      << signedIn.toStdString();
  EXPECT_TRUE(signedIn.contains(tokenFile)) << signedIn.toStdString();
  EXPECT_TRUE(QFileInfo(tokenFile).isFile());
  EXPECT_TRUE(during.contains(QStringLiteral("<a href=\"") + base + QStringLiteral("/authorize?")))
      << during.toStdString();

  Click(&dialog, "btnTest");
  EXPECT_EQ(Label(&dialog, "lblStatus"), QStringLiteral("Signed in to %1@127.0.0.1: 1 folder.").arg(user));

  // The code, the access and refresh tokens: in the token file only.
  const QStringList issued = Issued(servers.at(QStringLiteral("OAUTH_CONTROL_URL")), clientId);
  EXPECT_GE(issued.size(), 3);
  QStringList shown;
  for (QLabel* label : dialog.findChildren<QLabel*>()) shown << label->text();
  QDirIterator files(home.home().dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    QFile file(path);
    if (path != tokenFile && file.open(QIODevice::ReadOnly)) shown << QString::fromUtf8(file.readAll());
  }
  for (const QString& secret : issued) {
    for (const QString& place : shown) EXPECT_FALSE(place.contains(secret)) << place.toStdString();
  }
}

}  // namespace
}  // namespace feedwell::app
