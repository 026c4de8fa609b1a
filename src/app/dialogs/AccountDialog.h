#pragma once

#include <QDialog>
#include <optional>

#include "common/Home.h"
#include "settings/Settings.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace feedwell::app {

// One online account of the profile ("AccountDialog"): its address and server, how it signs in
// (a password kept in the desktop keyring, a password command, or OAuth2 with a provider), "Test",
// which connects, signs in and counts the folders, and, for OAuth2, "Sign In…", which runs the sign-in
// in the web browser and keeps the refresh token. Both run with the dialog's controls off while the
// window keeps painting, and show their outcome, or what went wrong, in words. A typed password is
// handed to the caller (TypedPassword) and never shown, kept or logged here.
class AccountDialog : public QDialog {
  Q_OBJECT

 public:
  // The sign-in methods, in the order of the "Sign-in" box.
  enum Method { KeyringPassword = 0, PasswordCommand = 1, OAuth2 = 2 };

  explicit AccountDialog(const Home& home, QWidget* parent = nullptr);

  // Shows `entry` for editing. `passwordKept`: the keyring (or a change not yet saved) holds a
  // password for this address, so none needs typing unless the address changes.
  void SetEntry(const ProfileStore& entry, bool passwordKept);
  // The entry the fields describe. Raises Error saying which field is wrong.
  ProfileStore Entry() const;
  // The password typed for the keyring method; none when the field is empty or another method is on.
  std::optional<QString> TypedPassword() const;

  // Switches the sign-in method and puts the focus on its first field.
  void ShowMethod(Method method);
  // Adds a line above the fields, for why the dialog came up (the keyring refused a password).
  void SetNotice(const QString& text);

  // "Test" and "Sign In…".
  void Test();
  void SignIn();

  bool busy() const { return busy_; }

  // OK: checks the fields; a problem is shown and the dialog stays open.
  void accept() override;
  // Cancel, Escape and the close box do nothing while a test or sign-in runs.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void AddressEdited(const QString& address);
  // Shows the rows of the sign-in method and provider chosen.
  void ShowMethodRows();
  void ChooseCaFile();
  // Runs `work` with the controls off, showing `progress` in `status` meanwhile; an Error's message
  // goes to `status` instead of `work`'s own text.
  void RunBusy(QLabel* status, const QString& progress, const std::function<QString()>& work);
  Method method() const;

  Home home_;
  bool busy_ = false;
  bool passwordKept_ = false;
  QString originalLocation_;
  ProfileStore original_;  // fields the dialog does not show stay as they were
  QString prefilledServer_;
  QString prefilledUser_;

  QLabel* notice_ = nullptr;
  QFormLayout* form_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* server_ = nullptr;
  QSpinBox* port_ = nullptr;
  QComboBox* security_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* caFile_ = nullptr;
  QComboBox* signIn_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* passwordCommand_ = nullptr;
  QComboBox* provider_ = nullptr;
  QLineEdit* clientId_ = nullptr;
  QLineEdit* clientSecret_ = nullptr;
  QLineEdit* authorizationUrl_ = nullptr;
  QLineEdit* tokenUrl_ = nullptr;
  QLineEdit* scope_ = nullptr;
  QPushButton* signInButton_ = nullptr;
  QLabel* signInStatus_ = nullptr;
  QPushButton* testButton_ = nullptr;
  QLabel* testStatus_ = nullptr;
};

}  // namespace feedwell::app
