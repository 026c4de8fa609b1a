#include "app/dialogs/FolderPickerDialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace feedwell::app {
namespace {

constexpr int kEntryRole = Qt::UserRole;
// The narrowest the buttons get, as in the dialog's first design.
constexpr int kButtonMinimumWidth = 75;
// The tree's starting size in lines of text and average characters; the user may resize the dialog.
constexpr int kTreeLines = 10;
constexpr int kTreeCharacters = 40;

void AddItems(const std::vector<FolderTree::Node>& nodes, QTreeWidgetItem* parent, QTreeWidget* tree) {
  for (const FolderTree::Node& node : nodes) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, node.name);
    item->setData(0, kEntryRole, node.entry);
    AddItems(node.children, item, tree);
  }
}

}  // namespace

// Laid out by Qt layouts in the desktop's font, so that no caption is cut whatever the font and its
// size. The tree takes whatever room the user gives the dialog.
FolderPickerDialog::FolderPickerDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TDialogSelectMAPIFolder"));
  setWindowTitle(QStringLiteral("Select Folder"));

  tree1_ = new QTreeWidget(this);
  tree1_->setObjectName(QStringLiteral("TreeView1"));
  tree1_->setHeaderHidden(true);
  tree1_->setColumnCount(1);
  tree1_->setIndentation(19);
  tree1_->setRootIsDecorated(true);
  tree1_->setSortingEnabled(false);
  tree1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree1_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree1_->setAllColumnsShowFocus(true);
  tree1_->header()->setStretchLastSection(true);
  // The choice follows clicks only; a release on the viewport comes after the press selected.
  tree1_->viewport()->installEventFilter(this);

  auto* label1 = new QLabel(QStringLiteral("Selected Folder:"), this);
  label1->setObjectName(QStringLiteral("Label1"));

  label2_ = new QLabel(QStringLiteral("---"), this);
  label2_->setObjectName(QStringLiteral("Label2"));
  label2_->setTextFormat(Qt::PlainText);
  // A long folder name must not widen the dialog; the tree shows it whole.
  label2_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label2_->setMinimumWidth(label2_->sizeHint().width());

  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("Button2"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* select = new QPushButton(QStringLiteral("&Select"), this);
  select->setObjectName(QStringLiteral("Button1"));
  connect(select, &QPushButton::clicked, this, &QDialog::accept);

  auto* choiceRow = new QHBoxLayout;
  choiceRow->addWidget(label1);
  choiceRow->addWidget(label2_, 1);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  for (QPushButton* button : {cancel, select}) {
    button->setMinimumWidth(kButtonMinimumWidth);
    buttonRow->addWidget(button);
  }
  auto* column = new QVBoxLayout(this);
  column->addWidget(tree1_, 1);
  column->addLayout(choiceRow);
  column->addLayout(buttonRow);

  const QFontMetrics metrics = fontMetrics();
  resize(sizeHint().expandedTo(
      QSize(metrics.averageCharWidth() * kTreeCharacters, metrics.lineSpacing() * (kTreeLines + 6))));
}

void FolderPickerDialog::LoadFolders(mailstore::Application& app) {
  FolderTree tree;
  const auto show = [&] {
    if (log_) {
      for (const FolderTree::SkippedFolder& skipped : tree.Skipped()) log_(skipped.Describe());
    }
    SetFolderTree(std::move(tree));
  };
  try {
    tree.Build(app);
  } catch (...) {
    show();
    throw;
  }
  show();
}

void FolderPickerDialog::SetFolderTree(FolderTree tree) {
  tree_ = std::move(tree);
  tree1_->clear();
  AddItems(tree_.roots(), nullptr, tree1_);
  tree1_->collapseAll();
  selectedEntryId_.clear();
  selectedStoreId_.clear();
  label2_->setText(QStringLiteral("---"));
}

QString FolderPickerDialog::SelectedName() const {
  return label2_->text();
}

void FolderPickerDialog::TreeView1Click() {
  const QList<QTreeWidgetItem*> selected = tree1_->selectedItems();
  if (selected.isEmpty()) return;
  const QTreeWidgetItem* item = selected.first();
  const int entry = item->data(0, kEntryRole).toInt();
  label2_->setText(item->text(0));
  selectedEntryId_ = tree_.EntryIdOf(entry);
  selectedStoreId_ = tree_.StoreIdOf(entry);
}

bool FolderPickerDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree1_->viewport() && event->type() == QEvent::MouseButtonRelease) TreeView1Click();
  return QDialog::eventFilter(watched, event);
}

}  // namespace feedwell::app
