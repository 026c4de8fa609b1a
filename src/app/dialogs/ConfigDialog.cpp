/*
 * Builds the configuration dialog, which edits a shared Configuration in place: each check box,
 * folder box and the limit box write their field the moment they change, and Cancel undoes
 * nothing. The two folder buttons open the shared FolderPickerDialog and copy the chosen folder's
 * ids and name. The contacts button then runs an optional callback while the dialog is disabled
 * and cannot be closed. The base URL is checked when its box loses focus and again on OK, which
 * stays open until the address passes. Every show that the program starts reloads the controls
 * from the configuration, and UpDownArrows supplies the arrow pair beside the limit box.
 */
#include "app/dialogs/ConfigDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/dialogs/DialogButton.h"
#include "app/dialogs/FolderPickerDialog.h"
#include "common/Error.h"
#include "page/FeedLinks.h"

namespace feedwell::app {
namespace {

// The narrowest the OK and Cancel buttons get, as in the dialog's first design; longer captions
// and larger fonts widen them.
constexpr int kButtonMinimumWidth = 75;
// The folder boxes show about this many characters before they scroll.
constexpr int kFolderBoxCharacters = 22;
// Between a caption on the left and the control it names.
constexpr int kLabelGap = 10;

QCheckBox* MakeCheckBox(const QString& name, const QString& caption, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  return box;
}

// The box is editable and its text is the folder name itself. Its width fits kFolderBoxCharacters
// whatever text it holds.
QComboBox* MakeFolderBox(const QString& name, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);  // a typed name is a name, never a list entry
  box->setMinimumContentsLength(kFolderBoxCharacters);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return box;
}

// A whole decimal number that fits the limit, or nothing.
bool ParseLimit(const QString& text, int* value) {
  // QString::toInt reads base 10 and fails on empty text, on non-digits, or on a value beyond int,
  // such as the ten digits 9999999999 the validator lets through. On failure *value keeps what it
  // held, which StepLimit and the textEdited handler rely on.
  bool ok = false;
  const int number = text.toInt(&ok);
  if (ok) *value = number;
  return ok;
}

}  // namespace

// Two stacked tool buttons emit stepped(+1) or stepped(-1) and repeat while held. The buttons
// never take focus, so the widget is one Tab stop that answers the Up and Down keys itself.
UpDownArrows::UpDownArrows(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::TabFocus);
  // As wide as the first design; as high as the row it stands in, which its edit box sets.
  setFixedWidth(16);
  // An Ignored vertical policy lets the grid row set the height, and resizeEvent then splits it
  // between the arrows.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  up_ = new QToolButton(this);
  up_->setObjectName(QStringLiteral("UpButton"));
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(this);
  down_->setObjectName(QStringLiteral("DownButton"));
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up_, down_}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
  }
  connect(up_, &QToolButton::clicked, this, [this] { emit stepped(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

void UpDownArrows::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) {
    emit stepped(+1);
  } else if (event->key() == Qt::Key_Down) {
    emit stepped(-1);
  } else {
    // Other keys, Tab among them, go on to QWidget, so focus can still move away.
    QWidget::keyPressEvent(event);
  }
}

void UpDownArrows::resizeEvent(QResizeEvent*) {
  // The lower arrow takes the odd pixel: at 21 pixels high the up arrow gets 10 rows and the down
  // arrow 11.
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

// The dialog keeps references to the configuration and the picker, so both must outlive it. The
// controls are filled here and again on every non-spontaneous show.
ConfigDialog::ConfigDialog(Configuration& config, FolderPickerDialog& picker, QWidget* parent)
    : QDialog(parent), config_(config), picker_(picker) {
  setObjectName(QStringLiteral("TfrmConfig"));
  setWindowTitle(QStringLiteral("Configuration..."));
  BuildControls();
  LoadFromConfiguration();
}

// Laid out by Qt layouts in the desktop's font, so that no caption is cut whatever the font and its
// size; the dialog keeps the size its contents need.
void ConfigDialog::BuildControls() {
  auto* contactsGroup =
      new QGroupBox(QStringLiteral("Scan Contacts Folder and create contacts thumbnails pictures"), this);
  contactsGroup->setObjectName(QStringLiteral("GroupBox2"));
  contactsSubFolders_ =
      MakeCheckBox(QStringLiteral("cbContactsSubFolders"),
                   QStringLiteral("Scan contacts folder subfolders as well"), contactsGroup);
  QPushButton* contactsButton =
      MakeDialogButton(QStringLiteral("Button2"), QStringLiteral("Contacts Folder:"), contactsGroup);
  contactsFolder_ = MakeFolderBox(QStringLiteral("rcbContactsFolder"), contactsGroup);
  auto* contactsGrid = new QGridLayout(contactsGroup);
  contactsGrid->addWidget(contactsSubFolders_, 0, 0, 1, 2);
  contactsGrid->addWidget(contactsButton, 1, 0);
  contactsGrid->addWidget(contactsFolder_, 1, 1);
  contactsGrid->setColumnStretch(1, 1);

  auto* scanGroup = new QGroupBox(QStringLiteral("Scan Folder Configuration:"), this);
  scanGroup->setObjectName(QStringLiteral("GroupBox1"));
  includeUnknown_ =
      MakeCheckBox(QStringLiteral("cbIncludeUnknown"),
                   QStringLiteral("Include messages from contacts that aren't in my addressbook"), scanGroup);
  subFolders_ =
      MakeCheckBox(QStringLiteral("cbSubFolders"), QStringLiteral("Scan subfolders as well"), scanGroup);
  QPushButton* scanButton =
      MakeDialogButton(QStringLiteral("Button1"), QStringLiteral("Scan Folder:"), scanGroup);
  folderToScan_ = MakeFolderBox(QStringLiteral("rcbFolderToScan"), scanGroup);

  // The validator accepts up to ten digits or nothing, so an empty box is allowed while typing and
  // is repaired on editingFinished.
  limit_ = new QLineEdit(scanGroup);
  limit_->setObjectName(QStringLiteral("LabeledEdit1"));
  // Whole numbers only, so that neither the settings file nor the scan ever meets anything else.
  limit_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), limit_));
  auto* limitLabel = new QLabel(QStringLiteral("Messages to Scan in Folder"), scanGroup);
  limitLabel->setObjectName(QStringLiteral("EditLabel"));
  limitLabel->setBuddy(limit_);
  limitLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  upDown_ = new UpDownArrows(scanGroup);
  upDown_->setObjectName(QStringLiteral("UpDown1"));
  auto* limitRow = new QHBoxLayout;
  limitRow->setSpacing(0);  // the arrows stick to their box
  limitRow->addWidget(limit_);
  limitRow->addWidget(upDown_);

  auto* scanGrid = new QGridLayout(scanGroup);
  scanGrid->setHorizontalSpacing(kLabelGap);
  scanGrid->addWidget(includeUnknown_, 0, 0, 1, 2);
  scanGrid->addWidget(subFolders_, 1, 0, 1, 2);
  scanGrid->addWidget(scanButton, 2, 0);
  scanGrid->addWidget(folderToScan_, 2, 1);
  scanGrid->addWidget(limitLabel, 3, 0);
  scanGrid->addLayout(limitRow, 3, 1);
  scanGrid->setColumnStretch(1, 1);
  QWidget* storesGroup = BuildStoresGroup();
  // The static_cast holds because BuildStoresGroup gives its group a QGridLayout. The width below
  // reads that grid's cells (0,0) and (1,0), the accounts button and the base URL caption, so
  // those cells must stay filled.
  auto* storesGrid = static_cast<QGridLayout*>(storesGroup->layout());

  // Both folder buttons as wide as the widest caption of the left column, so that the two folder
  // boxes line up.
  const int leftColumn = std::max({contactsButton->sizeHint().width(), scanButton->sizeHint().width(),
                                   limitLabel->sizeHint().width(),
                                   storesGrid->itemAtPosition(0, 0)->widget()->sizeHint().width(),
                                   storesGrid->itemAtPosition(1, 0)->widget()->sizeHint().width()});
  contactsGrid->setColumnMinimumWidth(0, leftColumn);
  scanGrid->setColumnMinimumWidth(0, leftColumn);
  storesGrid->setColumnMinimumWidth(0, leftColumn);

  QPushButton* cancel = MakeDialogButton(QStringLiteral("Button4"), QStringLiteral("&Cancel"), this);
  QPushButton* ok = MakeDialogButton(QStringLiteral("Button3"), QStringLiteral("&OK"), this);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  for (QPushButton* button : {cancel, ok}) {
    button->setMinimumWidth(kButtonMinimumWidth);
    buttonRow->addWidget(button);
  }

  auto* column = new QVBoxLayout(this);
  // SetFixedSize keeps the dialog at its layout's size hint, so the user cannot resize it and it
  // grows with the font.
  column->setSizeConstraint(QLayout::SetFixedSize);
  column->addWidget(contactsGroup);
  column->addWidget(scanGroup);
  column->addWidget(storesGroup);
  column->addLayout(buttonRow);

  // Tab runs from OK and Cancel through the scan group, then the contacts group, then the stores
  // group. Each setTabOrder call links one neighbouring pair, so these 13 widgets make 12 links.
  const QList<QWidget*> tabOrder = {
      ok,      cancel,          includeUnknown_, subFolders_,         scanButton,      folderToScan_, limit_,
      upDown_, contactsFolder_, contactsButton,  contactsSubFolders_, accountsButton_, baseUrl_};
  for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);
  ok->setFocus();

  // accept is virtual, so this connection reaches ConfigDialog::accept and its base URL check.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(scanButton, &QPushButton::clicked, this, &ConfigDialog::Button1Click);
  connect(contactsButton, &QPushButton::clicked, this, &ConfigDialog::Button2Click);
  connect(upDown_, &UpDownArrows::stepped, this, &ConfigDialog::StepLimit);

  // Every change goes into the configuration at once: runs read it live.
  connect(contactsSubFolders_, &QCheckBox::toggled, this,
          [this](bool on) { config_.ContactsSubFolders = on; });
  connect(includeUnknown_, &QCheckBox::toggled, this, [this](bool on) { config_.IncludeUnknown = on; });
  connect(subFolders_, &QCheckBox::toggled, this, [this](bool on) { config_.ScanSubFolders = on; });
  connect(folderToScan_, &QComboBox::editTextChanged, this,
          [this](const QString& text) { config_.FolderName = text; });
  connect(contactsFolder_, &QComboBox::editTextChanged, this,
          [this](const QString& text) { config_.ContactsFolderName = text; });
  // textEdited fires only on user typing, never on setText. A text that does not parse leaves
  // MessageLimit as it was.
  connect(limit_, &QLineEdit::textEdited, this,
          [this](const QString& text) { ParseLimit(text, &config_.MessageLimit); });
  // A box left empty (or holding too large a number) shows the limit in force again.
  connect(limit_, &QLineEdit::editingFinished, this, [this] {
    int number = 0;
    // The box is also rewritten when it parses to a number other than the one in force. setText
    // does not emit textEdited, so this never writes back into the configuration.
    if (!ParseLimit(limit_->text(), &number) || number != config_.MessageLimit)
      limit_->setText(QString::number(config_.MessageLimit));
  });
}

// The stores and the feed address: settings of this program rather than of one folder.
QWidget* ConfigDialog::BuildStoresGroup() {
  auto* group = new QGroupBox(QStringLiteral("Mail Stores and Feeds:"), this);
  group->setObjectName(QStringLiteral("GroupBox3"));
  accountsButton_ =
      MakeDialogButton(QStringLiteral("btnAccounts"), QStringLiteral("Stores && Accounts..."), group);
  // The button stays disabled until SetAccountsPage supplies a callable page.
  accountsButton_->setEnabled(false);
  auto* accountsLabel = new QLabel(QStringLiteral("Mail folders and online accounts to read"), group);
  accountsLabel->setObjectName(QStringLiteral("lblAccounts"));

  baseUrl_ = new QLineEdit(group);
  baseUrl_->setObjectName(QStringLiteral("edtBaseUrl"));
  baseUrl_->setPlaceholderText(QStringLiteral("https://example.com/mail/ (optional)"));
  baseUrl_->setToolTip(
      QStringLiteral("The public address of the folder that holds the page (Data/ on your web server). With "
                     "it, the feeds link to the page and the pictures by full addresses, which feed readers "
                     "on other machines need."));
  auto* baseUrlLabel = new QLabel(QStringLiteral("Feed Address (Base URL):"), group);
  baseUrlLabel->setObjectName(QStringLiteral("lblBaseUrl"));
  baseUrlLabel->setBuddy(baseUrl_);
  baseUrlProblem_ = new QLabel(group);
  baseUrlProblem_->setObjectName(QStringLiteral("lblBaseUrlProblem"));
  baseUrlProblem_->setTextFormat(Qt::PlainText);
  baseUrlProblem_->setWordWrap(true);
  baseUrlProblem_->hide();

  auto* grid = new QGridLayout(group);
  grid->setHorizontalSpacing(kLabelGap);
  grid->addWidget(accountsButton_, 0, 0);
  grid->addWidget(accountsLabel, 0, 1);
  grid->addWidget(baseUrlLabel, 1, 0);
  grid->addWidget(baseUrl_, 1, 1);
  grid->addWidget(baseUrlProblem_, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);

  connect(accountsButton_, &QPushButton::clicked, this, [this] {
    // An empty callback makes the click do nothing, though the button is then disabled anyway.
    if (accountsPage_) accountsPage_();
  });
  connect(baseUrl_, &QLineEdit::editingFinished, this, [this] {
    if (TakeBaseUrl()) baseUrl_->setText(config_.BaseUrl);  // in the form the feeds use
  });
  return group;
}

void ConfigDialog::SetAccountsPage(AccountsPage page) {
  accountsPage_ = std::move(page);
  // The button is enabled exactly when the stored function is non-empty, so passing an empty one
  // disables it again.
  accountsButton_->setEnabled(static_cast<bool>(accountsPage_));
}

bool ConfigDialog::TakeBaseUrl() {
  try {
    config_.BaseUrl = CheckedBaseUrl(baseUrl_->text().trimmed());
  } catch (const Error& e) {
    baseUrlProblem_->setText(e.message());
    baseUrlProblem_->show();
    return false;
  }
  baseUrlProblem_->hide();
  return true;
}

void ConfigDialog::accept() {
  // A bad address keeps the dialog open, with the message shown and the focus in the box. All
  // other fields were already written when they changed.
  if (!TakeBaseUrl()) {
    baseUrl_->setFocus();
    return;
  }
  baseUrl_->setText(config_.BaseUrl);
  QDialog::accept();
}

void ConfigDialog::LoadFromConfiguration() {
  // setChecked and setEditText emit toggled and editTextChanged, whose handlers write the same
  // values straight back into config_.
  contactsSubFolders_->setChecked(config_.ContactsSubFolders);
  includeUnknown_->setChecked(config_.IncludeUnknown);
  subFolders_->setChecked(config_.ScanSubFolders);
  folderToScan_->setEditText(config_.FolderName);
  contactsFolder_->setEditText(config_.ContactsFolderName);
  limit_->setText(QString::number(config_.MessageLimit));
  baseUrl_->setText(config_.BaseUrl);
  // This clears any problem left from an earlier showing of the dialog.
  baseUrlProblem_->hide();
}

// The step starts from the typed number when it parses, and otherwise from the limit in force,
// then clamps to kLimitMinimum..kLimitMaximum. For example, with 41 typed, +1 stores and shows 42,
// while an empty box steps from the configuration's value.
void ConfigDialog::StepLimit(int delta) {
  int current = config_.MessageLimit;
  ParseLimit(limit_->text(), &current);
  const int stepped = std::clamp(current + delta, kLimitMinimum, kLimitMaximum);
  config_.MessageLimit = stepped;
  limit_->setText(QString::number(stepped));
}

void ConfigDialog::Button1Click() {
  // Anything but Cancel takes the picker's current choice.
  if (picker_.exec() == QDialog::Rejected) return;
  // Both ids and the name come from the same picker choice. Setting the box text then fires
  // editTextChanged, which writes FolderName again with the same text.
  config_.FolderToScanEntryID = picker_.FSelectedEntryID();
  config_.FolderToScanStoreID = picker_.FSelectedStoreID();
  config_.FolderName = picker_.SelectedName();
  folderToScan_->setEditText(config_.FolderName);
}

void ConfigDialog::Button2Click() {
  if (picker_.exec() == QDialog::Rejected) return;
  config_.ContactsFolderToScanEntryID = picker_.FSelectedEntryID();
  config_.ContactsFolderToScanStoreID = picker_.FSelectedStoreID();
  config_.ContactsFolderName = picker_.SelectedName();
  contactsFolder_->setEditText(config_.ContactsFolderName);
  // Without a callback, choosing the folder is all the button does.
  if (!contactsRun_) return;

  // The dialog stays open but unusable while the run works; it keeps the folder just set whatever
  // the run's outcome.
  contactsRunning_ = true;
  // Disabling the dialog disables every child. contactsRunning_ makes closeEvent ignore the close
  // box until the run returns.
  setEnabled(false);
  QString failure;
  // Error and std::exception both become text shown after the dialog is enabled again, so the
  // message box never sits over a disabled parent.
  try {
    contactsRun_();
  } catch (const Error& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = QString::fromLocal8Bit(e.what());
  }
  setEnabled(true);
  contactsRunning_ = false;
  // Disabling took the focus away, so Button2 gets it back. It is found by object name because it
  // is a local of BuildControls.
  if (QWidget* button = findChild<QPushButton*>(QStringLiteral("Button2"))) button->setFocus();
  if (!failure.isEmpty()) ShowError(failure);
}

void ConfigDialog::ShowError(const QString& text) {
  QMessageBox::critical(this, QStringLiteral("Feedwell"), text);
}

void ConfigDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      event->accept();  // Escape closes nothing: only the buttons and the close box do
      return;
    // Enter clicks only a focused push button. Otherwise it is swallowed, so QDialog's
    // default-button handling never closes the dialog from a field.
    case Qt::Key_Enter:
    case Qt::Key_Return:
      if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void ConfigDialog::showEvent(QShowEvent* event) {
  // Only shows from show() or exec() reload the controls. Spontaneous ones from the window system,
  // such as restoring a minimized window, keep what the controls hold.
  if (!event->spontaneous()) LoadFromConfiguration();
  QDialog::showEvent(event);
}

void ConfigDialog::closeEvent(QCloseEvent* event) {
  // While the contacts run works, the close box is ignored, just as the disabled buttons are.
  if (contactsRunning_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace feedwell::app
