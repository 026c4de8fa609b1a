/*
 * Edits one online IMAP account entry of the store profile in a dialog. SetEntry fills the form
 * from a ProfileStore, the visible rows follow the chosen sign-in method, and Entry turns the form
 * back into a ProfileStore, throwing Error for anything missing or unreadable. Test and Sign In
 * build that entry and run a blocking step inside RunBusy, which sets busy_ so that OK, Cancel and
 * closing are ignored meanwhile. Typing an address may fill in the server, port, security, method
 * and user from a preset, but only over values the dialog filled in itself. OK applies the same
 * checks as Test before accepting.
 */
#include "app/dialogs/AccountDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <exception>

#include "app/dialogs/ControlsOff.h"
#include "collection/AccountCheck.h"
#include "collection/AccountPresets.h"
#include "collection/StoreProfile.h"
#include "common/Error.h"
#include "mailstore/oauth/Login.h"
#include "mailstore/oauth/OAuthClient.h"

namespace feedwell::app {
namespace {

// Wide enough for an address or a server name without scrolling, and for status lines to wrap
// into a few lines rather than many.
constexpr int kFieldCharacters = 36;
// Gives Cancel and OK the same width whatever their captions.
constexpr int kButtonMinimumWidth = 75;

QLineEdit* MakeEdit(const QString& name, QWidget* parent, const QString& placeholder = {}) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(placeholder);
  return edit;
}

QLabel* MakeStatus(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);  // messages may quote a server's text
  // Selectable so that an error or server message can be copied.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Lines that wrap ask for more height than a window's minimum size knows of: the window grows to
// give it to them (never shrinks, so a size the user chose stays).
void GrowToFit(QWidget* window) {
  QLayout* layout = window->layout();
  // Activating first makes the measurement count the latest text and any rows just shown or
  // hidden.
  layout->activate();
  // Word-wrapped labels make the layout height-for-width, so the height is taken at the window's
  // current width. A status that wraps to three lines at that width asks for three lines' height.
  const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width())
                                                 : layout->totalSizeHint().height();
  if (window->height() < needed) window->resize(window->width(), needed);
}

// Undoes what SignIn's showUrl switches on (rich text, clickable links, browser interaction), so a
// later message is shown as plain text.
void SetPlainStatus(QLabel* label, const QString& text) {
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setOpenExternalLinks(false);
  label->setText(text);
  GrowToFit(label->window());
}

// Gives "1 folder", "0 folders", "12 folders".
QString FolderCount(int folders) {
  return folders == 1 ? QStringLiteral("1 folder") : QStringLiteral("%1 folders").arg(folders);
}

}  // namespace

AccountDialog::AccountDialog(const Home& home, QWidget* parent) : QDialog(parent), home_(home) {
  setObjectName(QStringLiteral("AccountDialog"));
  setWindowTitle(QStringLiteral("Online Account"));
  BuildControls();
  // Starts the form as for a new account, with the same values an empty entry gives.
  SetEntry({}, false);
}

void AccountDialog::BuildControls() {
  notice_ = MakeStatus(QStringLiteral("lblNotice"), this);
  notice_->hide();

  address_ = MakeEdit(QStringLiteral("edtAddress"), this, QStringLiteral("you@example.org"));
  // The width is counted in average characters of the dialog's font, so it scales with the font
  // size.
  address_->setMinimumWidth(fontMetrics().averageCharWidth() * kFieldCharacters);
  server_ = MakeEdit(QStringLiteral("edtServer"), this, QStringLiteral("imap.example.org"));
  port_ = new QSpinBox(this);
  port_->setObjectName(QStringLiteral("spnPort"));
  // 993 holds only until SetEntry sets the entry's port.
  port_->setRange(1, 65535);
  port_->setValue(993);
  security_ = new QComboBox(this);
  security_->setObjectName(QStringLiteral("cmbSecurity"));
  // The data is whether TLS starts at once. Entry and the port rule read it back with
  // currentData().toBool().
  security_->addItem(QStringLiteral("TLS (imaps)"), true);
  security_->addItem(QStringLiteral("STARTTLS (imap)"), false);
  user_ = MakeEdit(QStringLiteral("edtUser"), this, QStringLiteral("often the whole e-mail address"));
  caFile_ = MakeEdit(QStringLiteral("edtCaFile"), this, QStringLiteral("only for a private certificate"));
  auto* caButton = new QPushButton(QStringLiteral("Browse..."), this);
  caButton->setObjectName(QStringLiteral("btnCaFile"));
  caButton->setAutoDefault(false);
  auto* caRow = new QHBoxLayout;
  caRow->addWidget(caFile_, 1);
  caRow->addWidget(caButton);

  signIn_ = new QComboBox(this);
  signIn_->setObjectName(QStringLiteral("cmbSignIn"));
  // These items must keep the order of the Method values, because method() and ShowMethod convert
  // between the index and the enum.
  signIn_->addItem(QStringLiteral("Password, kept in the desktop keyring"));
  signIn_->addItem(QStringLiteral("Password command"));
  signIn_->addItem(QStringLiteral("OAuth2, in the web browser"));
  password_ = MakeEdit(QStringLiteral("edtPassword"), this);
  password_->setEchoMode(QLineEdit::Password);
  passwordCommand_ =
      MakeEdit(QStringLiteral("edtPasswordCommand"), this, QStringLiteral("such as: pass show mail"));
  provider_ = new QComboBox(this);
  provider_->setObjectName(QStringLiteral("cmbProvider"));
  // The data ids are matched against entry.oauthProvider and preset->oauthProvider. "custom" must
  // stay last, since SetEntry falls back to the last item.
  provider_->addItem(QStringLiteral("Google"), QStringLiteral("google"));
  provider_->addItem(QStringLiteral("Microsoft"), QStringLiteral("microsoft"));
  provider_->addItem(QStringLiteral("Custom endpoints"), QStringLiteral("custom"));
  clientId_ = MakeEdit(QStringLiteral("edtClientId"), this, QStringLiteral("the packaged one, if any"));
  clientSecret_ =
      MakeEdit(QStringLiteral("edtClientSecret"), this, QStringLiteral("where the provider wants one"));
  authorizationUrl_ = MakeEdit(QStringLiteral("edtAuthorizationUrl"), this, QStringLiteral("https://"));
  tokenUrl_ = MakeEdit(QStringLiteral("edtTokenUrl"), this, QStringLiteral("https://"));
  scope_ = MakeEdit(QStringLiteral("edtScope"), this, QStringLiteral("the provider's"));
  signInButton_ = new QPushButton(QStringLiteral("Sign In..."), this);
  signInButton_->setObjectName(QStringLiteral("btnSignIn"));
  signInButton_->setAutoDefault(false);
  signInStatus_ = MakeStatus(QStringLiteral("lblSignIn"), this);
  auto* signInRow = new QVBoxLayout;
  signInRow->addWidget(signInButton_, 0, Qt::AlignLeft);
  signInRow->addWidget(signInStatus_);

  form_ = new QFormLayout;
  form_->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  form_->addRow(QStringLiteral("E-mail &address:"), address_);
  form_->addRow(QStringLiteral("&Server:"), server_);
  form_->addRow(QStringLiteral("&Port:"), port_);
  form_->addRow(QStringLiteral("Sec&urity:"), security_);
  form_->addRow(QStringLiteral("User &name:"), user_);
  auto* caLabel = new QLabel(QStringLiteral("&CA file:"), this);
  caLabel->setBuddy(caFile_);  // a row of two widgets gets no buddy of its own
  form_->addRow(caLabel, caRow);
  form_->addRow(QStringLiteral("S&ign-in:"), signIn_);
  form_->addRow(QStringLiteral("Pass&word:"), password_);
  form_->addRow(QStringLiteral("Password co&mmand:"), passwordCommand_);
  form_->addRow(QStringLiteral("P&rovider:"), provider_);
  form_->addRow(QStringLiteral("Client I&D:"), clientId_);
  form_->addRow(QStringLiteral("Client s&ecret:"), clientSecret_);
  form_->addRow(QStringLiteral("Authori&zation URL:"), authorizationUrl_);
  form_->addRow(QStringLiteral("&Token URL:"), tokenUrl_);
  form_->addRow(QStringLiteral("Sc&ope:"), scope_);
  // ShowMethodRows reaches this row as rowCount() - 1, so it must stay the last row of the form.
  form_->addRow(QString(), signInRow);

  testButton_ = new QPushButton(QStringLiteral("T&est"), this);
  testButton_->setObjectName(QStringLiteral("btnTest"));
  testButton_->setAutoDefault(false);
  testStatus_ = MakeStatus(QStringLiteral("lblStatus"), this);
  auto* testRow = new QHBoxLayout;
  testRow->addWidget(testButton_, 0, Qt::AlignTop);
  testRow->addWidget(testStatus_, 1);

  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  for (QPushButton* button : {cancel, ok}) {
    button->setMinimumWidth(kButtonMinimumWidth);
    buttonRow->addWidget(button);
  }

  auto* column = new QVBoxLayout(this);
  column->addWidget(notice_);
  column->addLayout(form_);
  column->addLayout(testRow);
  column->addStretch(1);
  column->addLayout(buttonRow);

  // textEdited fires only for the user's typing, not for setText, so SetEntry filling the address
  // sets off no preset.
  connect(address_, &QLineEdit::textEdited, this, &AccountDialog::AddressEdited);
  connect(security_, &QComboBox::currentIndexChanged, this, [this] {
    // The other scheme's usual port follows the choice; a port of the user's own stays.
    const bool tls = security_->currentData().toBool();
    // Switching to STARTTLS with port 993 sets 143, and back again sets 993. A port such as 1143
    // is left as it is.
    if (port_->value() == (tls ? 143 : 993)) port_->setValue(tls ? 993 : 143);
  });
  connect(caButton, &QPushButton::clicked, this, &AccountDialog::ChooseCaFile);
  connect(signIn_, &QComboBox::currentIndexChanged, this, &AccountDialog::ShowMethodRows);
  connect(provider_, &QComboBox::currentIndexChanged, this, &AccountDialog::ShowMethodRows);
  connect(signInButton_, &QPushButton::clicked, this, &AccountDialog::SignIn);
  connect(testButton_, &QPushButton::clicked, this, &AccountDialog::Test);
  connect(ok, &QPushButton::clicked, this, &AccountDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &AccountDialog::reject);
}

// Password rows show for their own method. The OAuth2 rows and the sign-in button row show only
// for OAuth2, and the two URL rows only for the custom provider.
void AccountDialog::ShowMethodRows() {
  const Method chosen = method();
  const bool oauth = chosen == OAuth2;
  const bool custom = oauth && provider_->currentData().toString() == u"custom";
  form_->setRowVisible(password_, chosen == KeyringPassword);
  form_->setRowVisible(passwordCommand_, chosen == PasswordCommand);
  for (QWidget* field : {static_cast<QWidget*>(provider_), static_cast<QWidget*>(clientId_),
                         static_cast<QWidget*>(clientSecret_), static_cast<QWidget*>(scope_)})
    form_->setRowVisible(field, oauth);
  form_->setRowVisible(authorizationUrl_, custom);
  form_->setRowVisible(tokenUrl_, custom);
  form_->setRowVisible(form_->rowCount() - 1, oauth);
  // Shrinks or grows the dialog to the rows now shown.
  adjustSize();
}

AccountDialog::Method AccountDialog::method() const {
  return static_cast<Method>(signIn_->currentIndex());
}

void AccountDialog::ShowMethod(Method chosen) {
  signIn_->setCurrentIndex(chosen);
  // Focus goes to the field the user fills next: the provider for OAuth2.
  QWidget* first = provider_;
  if (chosen == KeyringPassword) first = password_;
  if (chosen == PasswordCommand) first = passwordCommand_;
  first->setFocus();
}

void AccountDialog::SetNotice(const QString& text) {
  notice_->setText(text);
  notice_->setVisible(!text.isEmpty());
  GrowToFit(this);
}

void AccountDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The width is only final once the dialog is shown, so wrapped lines are measured again then.
  GrowToFit(this);
}

void AccountDialog::SetEntry(const ProfileStore& entry, bool passwordKept) {
  // original_ keeps the fields this form does not edit. originalLocation_ and passwordKept tell
  // whether a password in the keyring still belongs to the entry.
  original_ = entry;
  originalLocation_ = entry.location;
  passwordKept_ = passwordKept;
  prefilledServer_.clear();
  prefilledUser_.clear();
  mailstore::imap::ImapAccount account;
  // An empty location leaves the account at its defaults.
  if (!entry.location.isEmpty()) {
    try {
      account = AccountOf(entry);
    } catch (const Error&) {
      // An address the profile holds but that does not read: the fields start empty.
    }
  }
  // The address field is filled only when the user name looks like an address; otherwise it stays
  // empty.
  address_->setText(account.user.contains(u'@') ? account.user : QString());
  server_->setText(account.host);
  user_->setText(account.user);
  security_->setCurrentIndex(account.implicitTls ? 0 : 1);
  port_->setValue(account.port);
  caFile_->setText(entry.caFile);
  password_->clear();
  password_->setPlaceholderText(passwordKept ? QStringLiteral("kept; type a new one to change it")
                                             : QStringLiteral("kept in the desktop keyring"));
  passwordCommand_->setText(entry.passwordCommand);
  // The entry's provider is used first, then one known for the host. An empty or unknown name
  // falls back to the last item, the custom endpoints.
  QString provider = entry.oauthProvider.trimmed().toLower();
  if (provider.isEmpty()) provider = mailstore::oauth::ProviderOfHost(account.host);
  const int providerIndex = provider_->findData(provider.isEmpty() ? QStringLiteral("custom") : provider);
  provider_->setCurrentIndex(providerIndex < 0 ? provider_->count() - 1 : providerIndex);
  clientId_->setText(entry.oauthClientId);
  clientSecret_->setText(entry.oauthClientSecret);
  authorizationUrl_->setText(entry.oauthAuthorizationUrl);
  tokenUrl_->setText(entry.oauthTokenUrl);
  scope_->setText(entry.oauthScope);
  // oauth2 wins; otherwise a non-empty command means the password command; otherwise the keyring.
  signIn_->setCurrentIndex(entry.signIn == u"oauth2"          ? OAuth2
                           : !entry.passwordCommand.isEmpty() ? PasswordCommand
                                                              : KeyringPassword);
  // Clearing through SetPlainStatus also drops the rich text of an earlier sign-in link.
  SetPlainStatus(testStatus_, {});
  SetPlainStatus(signInStatus_, {});
  ShowMethodRows();
}

ProfileStore AccountDialog::Entry() const {
  const QString host = server_->text().trimmed();
  const QString user = user_->text().trimmed();
  if (host.isEmpty()) throw Error(QStringLiteral("Give the server's name, such as imap.example.org."));
  if (user.isEmpty())
    throw Error(
        QStringLiteral("Give the user name the server knows you by (often the whole e-mail address)."));
  // Starts from original_ so the fields this form does not edit stay. Every sign-in field is
  // cleared, then refilled only for the chosen method, so a method switched away from leaves
  // nothing behind.
  ProfileStore entry = original_;
  entry.location =
      AccountLocation(user, host, static_cast<quint16>(port_->value()), security_->currentData().toBool());
  entry.caFile.clear();
  if (const QString ca = caFile_->text().trimmed(); !ca.isEmpty()) {
    const QFileInfo info(ca);
    if (!info.isFile() || !info.isReadable())
      throw Error(QStringLiteral("The CA file \"%1\" does not exist or cannot be read.")
                      .arg(info.absoluteFilePath()));
    // A relative path is stored as absolute, resolved against the current directory.
    entry.caFile = info.absoluteFilePath();
  }
  entry.signIn.clear();
  entry.passwordCommand.clear();
  entry.oauthProvider.clear();
  entry.oauthClientId.clear();
  entry.oauthClientSecret.clear();
  entry.oauthAuthorizationUrl.clear();
  entry.oauthTokenUrl.clear();
  entry.oauthScope.clear();
  switch (method()) {
    case KeyringPassword:
      break;
    case PasswordCommand:
      entry.passwordCommand = passwordCommand_->text().trimmed();
      if (entry.passwordCommand.isEmpty())
        throw Error(QStringLiteral(
            "Give the password command: a command that prints the password on its first line."));
      break;
    case OAuth2:
      entry.signIn = QStringLiteral("oauth2");
      entry.oauthProvider = provider_->currentData().toString();
      entry.oauthClientId = clientId_->text().trimmed();
      entry.oauthClientSecret = clientSecret_->text().trimmed();
      // simplified() folds runs of whitespace in the scope list into single spaces.
      entry.oauthScope = scope_->text().simplified();
      // The endpoint URLs are kept only for the custom provider; the named providers leave them
      // empty.
      if (entry.oauthProvider == u"custom") {
        entry.oauthAuthorizationUrl = authorizationUrl_->text().trimmed();
        entry.oauthTokenUrl = tokenUrl_->text().trimmed();
      }
      break;
  }
  return entry;
}

std::optional<QString> AccountDialog::TypedPassword() const {
  // nullopt means no new password was typed: either another method, or an empty field.
  if (method() != KeyringPassword || password_->text().isEmpty()) return std::nullopt;
  return password_->text();
}

void AccountDialog::AddressEdited(const QString& address) {
  const std::optional<AccountPreset> preset = PresetForAddress(address);
  const QString server = server_->text().trimmed();
  // prefilledServer_ is the server the dialog wrote itself. A server the user typed is never
  // replaced. Changing the address to a domain with no preset clears a server that was filled in
  // earlier.
  if (server.isEmpty() || server == prefilledServer_) {
    if (preset) {
      server_->setText(preset->host);
      security_->setCurrentIndex(preset->implicitTls ? 0 : 1);
      port_->setValue(preset->port);
      if (preset->signIn == u"oauth2") {
        // Before the method switches, so the OAuth2 rows show with the preset's provider.
        provider_->setCurrentIndex(provider_->findData(preset->oauthProvider));
        signIn_->setCurrentIndex(OAuth2);
      } else {
        signIn_->setCurrentIndex(KeyringPassword);
      }
      prefilledServer_ = preset->host;
    } else if (!prefilledServer_.isEmpty()) {
      server_->clear();  // the domain no longer names that provider
      prefilledServer_.clear();
    }
  }
  const QString user = user_->text().trimmed();
  // The user name follows the address while it is empty or still equals the last value filled in.
  // Typing "a", "a@", "a@b" keeps it equal to the address at each step.
  if (user.isEmpty() || user == prefilledUser_) {
    prefilledUser_ = address.trimmed();
    user_->setText(prefilledUser_);
  }
}

void AccountDialog::ChooseCaFile() {
  const QString chosen = QFileDialog::getOpenFileName(
      this, QStringLiteral("Certificate Authority of the Server"), caFile_->text(),
      QStringLiteral("PEM certificates (*.pem *.crt);;All files (*)"));
  // Cancel returns an empty name and keeps the old path.
  if (!chosen.isEmpty()) caFile_->setText(chosen);
}

void AccountDialog::RunBusy(QLabel* status, const QString& progress, const std::function<QString()>& work) {
  // busy_ covers the whole work, which runs on this thread, so accept, reject and closing are
  // ignored until it ends.
  busy_ = true;
  QString outcome;
  {
    const ControlsOff off(this);
    SetPlainStatus(status, progress);
    try {
      outcome = work();
    } catch (const std::exception& e) {
      // Any std::exception becomes the status text, so a failure never leaves the dialog.
      outcome = ErrorMessage(e);
    }
  }
  // The ControlsOff scope has ended by now, before the outcome is shown.
  busy_ = false;
  SetPlainStatus(status, outcome);
}

void AccountDialog::Test() {
  ProfileStore entry;
  try {
    // A form error is shown in the test status, and nothing connects.
    entry = Entry();
  } catch (const Error& e) {
    SetPlainStatus(testStatus_, e.message());
    return;
  }
  const std::optional<QString> password = TypedPassword();
  // A keyring password must be typed unless one is kept and the location has not changed. Changing
  // the server or user of an entry with a kept password therefore asks for it again.
  if (method() == KeyringPassword && !password && !(passwordKept_ && entry.location == originalLocation_)) {
    SetPlainStatus(testStatus_, QStringLiteral("Type the password first."));
    password_->setFocus();
    return;
  }
  const mailstore::imap::ImapAccount account = AccountOf(entry);
  RunBusy(testStatus_, QStringLiteral("Connecting to %1...").arg(account.host), [&] {
    try {
      const int folders = CountAccountFolders(home_, entry, password);
      return QStringLiteral("Signed in to %1: %2.").arg(account.StoreName(), FolderCount(folders));
    } catch (const Error& e) {
      // The prefix tells a failed test from a form error in the same status line.
      throw Error(QStringLiteral("The test failed: %1").arg(e.message()));
    }
  });
}

void AccountDialog::SignIn() {
  ProfileStore entry;
  try {
    entry = Entry();
  } catch (const Error& e) {
    SetPlainStatus(signInStatus_, e.message());
    return;
  }
  RunBusy(signInStatus_, QStringLiteral("Waiting for the sign-in in the web browser..."), [&] {
    mailstore::oauth::BrowserSignInOptions browser;
    // The sign-in link switches the status to rich text for the length of the wait. The
    // SetPlainStatus at the end of RunBusy switches it back.
    browser.showUrl = [this](const QUrl& url) {
      // The address carries no secret; the user may need it where no browser opens.
      signInStatus_->setTextFormat(Qt::RichText);
      signInStatus_->setTextInteractionFlags(Qt::TextBrowserInteraction);
      signInStatus_->setOpenExternalLinks(true);
      signInStatus_->setText(
          QStringLiteral(
              "Sign in in the web browser. If none opened, open <a href=\"%1\">the sign-in page</a>.")
              .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped()));
      GrowToFit(this);
    };
    const mailstore::oauth::KeptToken kept =
        mailstore::oauth::LogIn(AccountOf(entry), OAuthOptionsOf(home_, {entry}), browser);
    // Otherwise the token went to a file, and the message names the keyring's problem and the
    // file.
    if (kept.inKeyring) return QStringLiteral("Signed in. The sign-in is kept in the desktop keyring.");
    return QStringLiteral(
               "Signed in. The desktop keyring did not answer (%1), so the sign-in is kept in %2, readable "
               "by "
               "you alone.")
        .arg(kept.keyringProblem, kept.file);
  });
}

void AccountDialog::accept() {
  if (busy_) return;
  ProfileStore entry;
  try {
    entry = Entry();
    if (method() == OAuth2) {
      // Called only so that an Error from it, such as a client that cannot be resolved, stops OK.
      mailstore::oauth::ResolveOAuthClient(
          AccountOf(entry), {entry.oauthProvider, entry.oauthClientId, entry.oauthClientSecret,
                             entry.oauthAuthorizationUrl, entry.oauthTokenUrl, entry.oauthScope});
    }
  } catch (const Error& e) {
    SetPlainStatus(testStatus_, e.message());
    return;
  }
  // The same rule as in Test, with a message that says why the password is asked for again.
  if (method() == KeyringPassword && !TypedPassword() &&
      !(passwordKept_ && entry.location == originalLocation_)) {
    SetPlainStatus(testStatus_,
                   passwordKept_ ? QStringLiteral("Type the password again: the keyring keeps it under the "
                                                  "account's address, which changed.")
                                 : QStringLiteral("Type the password; it is kept in the desktop keyring."));
    password_->setFocus();
    return;
  }
  QDialog::accept();
}

void AccountDialog::reject() {
  // Cancel is ignored while a test or sign-in runs.
  if (!busy_) QDialog::reject();
}

void AccountDialog::closeEvent(QCloseEvent* event) {
  // Closing the window is refused while busy, as Cancel is.
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace feedwell::app
