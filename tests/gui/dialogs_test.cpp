/*
 * GUI tests for the folder picker, the configuration dialog and the configuration cycle, run
 * against an in-memory mail store. `Fixture` builds two stores that share a folder name, makes the
 * application from them and loads the picker's tree. Each modal dialog is answered by a callback
 * that `OnNextModal` registers; the callback runs when the dialog shows. It must be registered
 * before the call that opens the dialog, because `exec` blocks until the dialog is answered.
 * Controls are found by object name, and their places are compared in window coordinates only
 * after the window has been shown and exposed, so that layout has run.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "Clipping.h"
#include "GuiTestApp.h"
#include "ModalAnswers.h"
#include "app/dialogs/ConfigDialog.h"
#include "app/dialogs/ConfigurationCycle.h"
#include "app/dialogs/FolderPickerDialog.h"
#include "common/Error.h"
#include "mailstore/MemoryStore.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"

namespace feedwell::app {
namespace {

using test::Click;
using test::ClippedCaptions;
using test::OnNextModal;

// Store A { Inbox { Lists }, Archive }, store B { Inbox }: the same folder name in two stores.
struct Fixture {
  // The stores are filled before the application is made and the folders loaded, so every test
  // starts with the picker's tree already built.
  Fixture() {
    mailstore::MemoryFolder& a = store.AddStore(QStringLiteral("A"), QStringLiteral("store-a"));
    // `AddFolder` returns the new folder, so chaining nests Lists under A's Inbox.
    a.AddFolder(QStringLiteral("Inbox")).AddFolder(QStringLiteral("Lists"));
    a.AddFolder(QStringLiteral("Archive"));
    // B's Inbox has the same name as A's Inbox, so the tests tell choices apart by entry ID
    // ("B/Inbox") and store ID ("store-b") rather than by name.
    store.AddStore(QStringLiteral("B"), QStringLiteral("store-b")).AddFolder(QStringLiteral("Inbox"));
    app = store.MakeApplication();
    picker.LoadFolders(*app);
  }

  // Clicks the node at `path` ("A/Inbox") with the mouse, as the user does.
  void ClickNode(const QString& path) {
    // Walks the path one segment at a time. The first segment is matched among the top-level
    // items, and each later one among the children of the previous match. For "A/Inbox/Lists": A
    // is found at top level, Inbox among A's children (A is expanded), then Lists among Inbox's
    // children (Inbox is expanded).
    QTreeWidget& tree = picker.treeView();
    QTreeWidgetItem* item = nullptr;
    for (const QString& name : path.split(u'/')) {
      QTreeWidgetItem* parent = item;
      item = nullptr;
      const int count = parent ? parent->childCount() : tree.topLevelItemCount();
      // The search stops at the first child with the name, so duplicate sibling names resolve to
      // the earlier one.
      for (int i = 0; i < count && !item; ++i) {
        QTreeWidgetItem* child = parent ? parent->child(i) : tree.topLevelItem(i);
        if (child->text(0) == name) item = child;
      }
      // A failed ASSERT here returns from this helper only, not from the calling test, which then
      // carries on.
      ASSERT_NE(item, nullptr) << path.toStdString();
      // A child of a collapsed item has an empty visual rect, so its parent is expanded before the
      // click point is taken.
      if (parent) parent->setExpanded(true);
    }
    // Scrolling first puts the item inside the viewport, so the centre of its rect is a point on
    // screen.
    tree.scrollToItem(item);
    const QRect rect = tree.visualItemRect(item);
    // Items are drawn and hit-tested in the viewport's coordinates, so the click goes to the
    // viewport rather than the tree widget.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
  }

  // Shows the picker through `button` of the configuration dialog and answers it with `answer`
  // ("Button1" &Select, "Button2" &Cancel, "close" the close box) after clicking `node`.
  void Choose(ConfigDialog& dialog, void (ConfigDialog::*button)(), const char* answer,
              const QString& node = {}) {
    // The callback runs while the picker is modal. It checks that the configuration dialog opened
    // this same picker instance, not a copy.
    OnNextModal([this, answer, node](QWidget* modal) {
      EXPECT_EQ(modal, &picker);
      if (!node.isEmpty()) ClickNode(node);
      // Closing a QDialog through its close box rejects it, which is how "close" stands for
      // Cancel.
      if (QLatin1String(answer) == QLatin1String("close")) {
        modal->close();
      } else {
        Click(modal, answer);
      }
    });
    (dialog.*button)();
  }

  mailstore::MemoryStore store;
  std::unique_ptr<mailstore::Application> app;
  // The configuration dialogs in the tests are built over this picker, and `Choose` expects
  // exactly this object to be the modal.
  FolderPickerDialog picker;
};

// Gives one string per top-level item: its text followed by its direct children's texts, joined by
// spaces. Grandchildren are left out, and children of collapsed items are still read. For the
// fixture this gives "A Inbox Archive" and "B Inbox", with no Lists.
QStringList TopLevelOutline(const QTreeWidget& tree) {
  QStringList out;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = tree.topLevelItem(i);
    QString line = item->text(0);
    for (int j = 0; j < item->childCount(); ++j) line += u' ' + item->child(j)->text(0);
    out.append(line);
  }
  return out;
}

// Where a widget stands in its window, after the window's layout has run.
QRect Place(QWidget& window, const char* name) {
  // `findChild` searches every level below the window, so controls inside group boxes are found by
  // name as well.
  QWidget* w = window.findChild<QWidget*>(QLatin1String(name));
  if (!w) {
    // The failure is non-fatal. The empty rect it returns makes the caller's comparisons fail
    // instead of dereferencing null.
    ADD_FAILURE() << name << " is missing";
    return {};
  }
  // Mapping the origin to the window puts widgets from different group boxes into one coordinate
  // system.
  return QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
}

// `left` stands on `right`'s left in the same row (their vertical centres within 2 pixels).
void ExpectSameRow(const QRect& left, const QRect& right, const char* what) {
  // `QRect::right()` is the last pixel inside the rect, so "less than" means the two rects share
  // no column.
  EXPECT_LT(left.right(), right.left()) << what;
  // The 2-pixel tolerance lets a label and a taller button or box still count as one row.
  EXPECT_NEAR(left.center().y(), right.center().y(), 2) << what;
}

TEST(FolderPicker, ShowsTheStoresInOrderCollapsedWithItsControls) {
  Fixture f;
  EXPECT_EQ(f.picker.objectName(), QStringLiteral("TDialogSelectMAPIFolder"));
  const struct {
    const char* name;
    QString text;
  } controls[] = {
      {"Label1", QStringLiteral("Selected Folder:")},
      {"Label2", QStringLiteral("---")},
      {"Button2", QStringLiteral("&Cancel")},
      {"Button1", QStringLiteral("&Select")},
  };
  for (const auto& c : controls) {
    QWidget* w = f.picker.findChild<QWidget*>(QLatin1String(c.name));
    ASSERT_NE(w, nullptr) << c.name;
    // The table lists only labels and push buttons, so the text is read through whichever of the
    // two the widget is.
    const QString text =
        qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QPushButton*>(w)->text();
    EXPECT_EQ(text, c.text) << c.name;
  }
  QTreeWidget* tree = f.picker.findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
  ASSERT_EQ(tree, &f.picker.treeView());
  // The tree on top, the choice under it, Cancel and Select at the bottom right.
  f.picker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.picker));
  const QRect treePlace = Place(f.picker, "TreeView1");
  const QRect label1 = Place(f.picker, "Label1");
  const QRect cancel = Place(f.picker, "Button2");
  const QRect select = Place(f.picker, "Button1");
  EXPECT_LT(treePlace.bottom(), label1.top());
  ExpectSameRow(label1, Place(f.picker, "Label2"), "Label1, Label2");
  EXPECT_LT(label1.bottom(), cancel.top());
  ExpectSameRow(cancel, select, "Cancel, Select");
  // "Bottom right" is taken to mean that Select's right edge lies within 20 pixels of the dialog's
  // right edge.
  EXPECT_GT(select.right(), f.picker.width() - 20);
  // The tree must be at least five text lines tall.
  EXPECT_GE(treePlace.height(), 5 * tree->fontMetrics().lineSpacing());
  f.picker.hide();
  EXPECT_EQ(tree->indentation(), 19);
  EXPECT_EQ(TopLevelOutline(*tree),
            (QStringList{QStringLiteral("A Inbox Archive"), QStringLiteral("B Inbox")}));
  // The tree is loaded with the stores collapsed, although `TopLevelOutline` still sees their
  // children.
  EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
}

// With no click in the tree, Select still accepts the dialog. The name stays "---", the same text
// that Label2 starts with, and both IDs stay empty.
TEST(FolderPicker, SelectBeforeAnyClickReportsNothingChosen) {
  Fixture f;
  OnNextModal([](QWidget* modal) { Click(modal, "Button1"); });
  EXPECT_EQ(f.picker.exec(), QDialog::Accepted);
  EXPECT_EQ(f.picker.SelectedName(), QStringLiteral("---"));
  EXPECT_TRUE(f.picker.FSelectedEntryID().isEmpty());
  EXPECT_TRUE(f.picker.FSelectedStoreID().isEmpty());
}

TEST(FolderPicker, KeepsTheClickedFolderBetweenShowingsAndIgnoresKeyboardMoves) {
  Fixture f;
  OnNextModal([&f](QWidget* modal) {
    f.ClickNode(QStringLiteral("B/Inbox"));
    // The choice is set by the click itself, not by Select, so it survives a rejected showing.
    Click(modal, "Button2");  // cancelled, but the click stays the choice
  });
  EXPECT_EQ(f.picker.exec(), QDialog::Rejected);

  OnNextModal([&f](QWidget* modal) {
    // The highlight moves by key, which chooses nothing.
    f.picker.treeView().setFocus();
    QTest::keyClick(&f.picker.treeView(), Qt::Key_Up);
    // This checks that the highlight really moved off Inbox. Otherwise the unchanged choice below
    // would prove nothing about keyboard moves.
    EXPECT_NE(f.picker.treeView().currentItem()->text(0), QStringLiteral("Inbox"));
    Click(modal, "Button1");
  });
  EXPECT_EQ(f.picker.exec(), QDialog::Accepted);
  EXPECT_EQ(f.picker.SelectedName(), QStringLiteral("Inbox"));
  // In the memory store, an entry ID is the folder's path and a store ID is the one given to
  // `AddStore`.
  EXPECT_EQ(f.picker.FSelectedEntryID(), QStringLiteral("B/Inbox"));
  EXPECT_EQ(f.picker.FSelectedStoreID(), QStringLiteral("store-b"));

  // A click below the last node keeps the selected node as the choice.
  OnNextModal([&f](QWidget* modal) {
    f.ClickNode(QStringLiteral("A/Inbox/Lists"));
    QTreeWidget& tree = f.picker.treeView();
    // The point is 20 pixels in and 2 pixels above the viewport's bottom edge, meant to fall below
    // the last row so that it hits no item.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(20, tree.viewport()->height() - 2));
    modal->close();  // the close box: Cancel
  });
  // The close box rejects the dialog, yet the click on Lists stays the choice, as with Cancel.
  EXPECT_EQ(f.picker.exec(), QDialog::Rejected);
  EXPECT_EQ(f.picker.FSelectedEntryID(), QStringLiteral("A/Inbox/Lists"));
  EXPECT_EQ(f.picker.SelectedName(), QStringLiteral("Lists"));
}

TEST(FolderPicker, ATopLevelFailureRaisesOnceAndKeepsAnEmptyTree) {
  mailstore::MemoryStore store;
  store.AddStore(QStringLiteral("A")).AddFolder(QStringLiteral("Inbox"));
  // The failure is registered before the application is made. It makes the store-wide call raise,
  // so nothing at all is listed.
  store.FailOn(QStringLiteral("Application.GetNamespace"),
               QStringLiteral("The mail store cannot be reached."));
  auto app = store.MakeApplication();
  FolderPickerDialog picker;
  // The error reaches the caller of `LoadFolders`, and the tree is left with no items rather than
  // partly filled.
  EXPECT_THROW(picker.LoadFolders(*app), Error);
  EXPECT_EQ(picker.treeView().topLevelItemCount(), 0);
  OnNextModal([](QWidget* modal) { Click(modal, "Button1"); });
  // The picker still shows and accepts after the failed load, reporting the no-choice name.
  EXPECT_EQ(picker.exec(), QDialog::Accepted);  // still usable, offering nothing
  EXPECT_EQ(picker.SelectedName(), QStringLiteral("---"));
}

TEST(FolderPicker, LogsEachFolderItCouldNotReadAndShowsTheRest) {
  mailstore::MemoryStore store;
  mailstore::MemoryFolder& a = store.AddStore(QStringLiteral("A"));
  a.AddFolder(QStringLiteral("Inbox")).AddFolder(QStringLiteral("Lists"));
  a.AddFolder(QStringLiteral("Private"));
  // With a folder path as the third argument, the failure is limited to listing that one folder's
  // children. The folder itself is still shown, but Inbox's Lists is not.
  store.FailOn(QStringLiteral("Folder.Folders"), QStringLiteral("Permission denied"),
               QStringLiteral("A/Inbox"));
  store.FailOn(QStringLiteral("Folder.Folders"), QStringLiteral("the folder went away"),
               QStringLiteral("A/Private"));
  auto app = store.MakeApplication();
  FolderPickerDialog picker;
  QStringList logged;
  picker.SetActivityLog([&logged](const QString& line) { logged.append(line); });
  picker.LoadFolders(*app);
  EXPECT_EQ(TopLevelOutline(picker.treeView()), QStringList{QStringLiteral("A Inbox Private")});
  // There is one log line per unreadable folder, in tree order, in the form "Could not read the
  // folder <path>: <message>".
  EXPECT_EQ(logged,
            (QStringList{QStringLiteral("Could not read the folder A/Inbox: Permission denied"),
                         QStringLiteral("Could not read the folder A/Private: the folder went away")}));

  // A store that reads whole logs nothing.
  logged.clear();
  mailstore::MemoryStore whole;
  whole.AddStore(QStringLiteral("B")).AddFolder(QStringLiteral("Inbox"));
  auto wholeApp = whole.MakeApplication();
  // Loading again into the same picker from a store with no failures adds nothing to the log.
  picker.LoadFolders(*wholeApp);
  EXPECT_TRUE(logged.isEmpty());
}

TEST(ConfigDialog, HasTheControlsCaptionsPlacesAndStartingStates) {
  Fixture f;
  Configuration config;
  ConfigDialog dialog(config, f.picker);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("TfrmConfig"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Configuration..."));
  // Each row gives a control's object name, the object name of its direct parent widget and its
  // caption.
  const struct {
    const char* name;
    const char* parent;
    QString caption;
  } controls[] = {
      {"GroupBox2", "TfrmConfig",
       QStringLiteral("Scan Contacts Folder and create contacts thumbnails pictures")},
      {"cbContactsSubFolders", "GroupBox2", QStringLiteral("Scan contacts folder subfolders as well")},
      {"Button2", "GroupBox2", QStringLiteral("Contacts Folder:")},
      {"rcbContactsFolder", "GroupBox2", QString()},
      {"GroupBox1", "TfrmConfig", QStringLiteral("Scan Folder Configuration:")},
      {"cbIncludeUnknown", "GroupBox1",
       QStringLiteral("Include messages from contacts that aren't in my addressbook")},
      {"cbSubFolders", "GroupBox1", QStringLiteral("Scan subfolders as well")},
      {"Button1", "GroupBox1", QStringLiteral("Scan Folder:")},
      {"rcbFolderToScan", "GroupBox1", QString()},
      {"LabeledEdit1", "GroupBox1", QStringLiteral("100")},
      {"UpDown1", "GroupBox1", QString()},
      {"Button4", "TfrmConfig", QStringLiteral("&Cancel")},
      {"Button3", "TfrmConfig", QStringLiteral("&OK")},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* w = dialog.findChild<QWidget*>(QLatin1String(c.name));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(c.parent));
    QString caption;
    if (auto* g = qobject_cast<QGroupBox*>(w)) caption = g->title();
    // Check boxes, push buttons and the folder buttons are all QAbstractButton, so one cast reads
    // all their texts. A widget of none of these kinds keeps an empty caption, as UpDown1 does.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) caption = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) caption = e->text();
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
      caption = cb->currentText();
      // Both folder boxes are editable, with no items, so the shown folder name is their edit
      // text.
      EXPECT_TRUE(cb->isEditable());
      EXPECT_EQ(cb->count(), 0);
    }
    EXPECT_EQ(caption, c.caption);
  }
  // The limit's caption is a separate label, not a caption of the line edit.
  auto* label = dialog.findChild<QLabel*>(QStringLiteral("EditLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("Messages to Scan in Folder"));

  // The arrangement of the first design: the contacts group above the scan group above the
  // buttons; in each group the check boxes above a folder button with its box on the right; the
  // limit's caption on the box's left, 10 pixels away, its arrows against its right edge; Cancel,
  // then OK at the bottom right. The dialog keeps the size its contents need.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Equal minimum and maximum sizes mean the dialog cannot be resized.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  const QRect contacts = Place(dialog, "GroupBox2");
  const QRect scan = Place(dialog, "GroupBox1");
  const QRect ok = Place(dialog, "Button3");
  EXPECT_LT(contacts.bottom(), scan.top());
  EXPECT_LT(scan.bottom(), ok.top());
  EXPECT_LT(Place(dialog, "cbContactsSubFolders").bottom(), Place(dialog, "Button2").top());
  ExpectSameRow(Place(dialog, "Button2"), Place(dialog, "rcbContactsFolder"), "Button2, rcbContactsFolder");
  EXPECT_LT(Place(dialog, "cbIncludeUnknown").bottom(), Place(dialog, "cbSubFolders").top());
  EXPECT_LT(Place(dialog, "cbSubFolders").bottom(), Place(dialog, "Button1").top());
  ExpectSameRow(Place(dialog, "Button1"), Place(dialog, "rcbFolderToScan"), "Button1, rcbFolderToScan");
  const QRect limit = Place(dialog, "LabeledEdit1");
  const QRect arrows = Place(dialog, "UpDown1");
  EXPECT_LT(Place(dialog, "rcbFolderToScan").bottom(), limit.top());
  ExpectSameRow(Place(dialog, "EditLabel"), limit, "EditLabel, LabeledEdit1");
  // `right() + 1` is the first column after the label, and the 10-pixel gap then ends exactly at
  // the edit's left edge.
  EXPECT_EQ(Place(dialog, "EditLabel").right() + 1 + 10, limit.left());
  // The arrows start in the column right after the edit's last pixel, with no gap, and match its
  // top and height.
  EXPECT_EQ(arrows.left(), limit.right() + 1);
  EXPECT_EQ(arrows.top(), limit.top());
  EXPECT_EQ(arrows.height(), limit.height());
  ExpectSameRow(Place(dialog, "Button4"), ok, "Cancel, OK");
  EXPECT_GT(ok.right(), dialog.width() - 20);
  dialog.hide();
  // A default Configuration checks both subfolder boxes and leaves "include unknown" unchecked.
  EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("cbContactsSubFolders"))->isChecked());
  EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("cbSubFolders"))->isChecked());
  EXPECT_FALSE(dialog.findChild<QCheckBox*>(QStringLiteral("cbIncludeUnknown"))->isChecked());
}

// No caption of either dialog is cut, at the desktop's font and at half as large again.
TEST(Dialogs, NothingIsClippedAtTheDefaultFontAndAt150Percent) {
  const QFont normal = QApplication::font();
  for (const double scale : {1.0, 1.5}) {
    QFont font = normal;
    // For scale 1.5, a 10-point desktop font becomes 15 points.
    font.setPointSizeF(normal.pointSizeF() * scale);
    // The application font is set before the dialogs are built, so they take it when they are
    // created. The inner block destroys them before the font is put back.
    QApplication::setFont(font);
    {
      Fixture f;
      Configuration config;
      ConfigDialog dialog(config, f.picker);
      for (QDialog* window : std::initializer_list<QDialog*>{&dialog, &f.picker}) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // This confirms that the window really inherited the scaled font; otherwise the clipping
        // check would run at the wrong size.
        EXPECT_EQ(window->font().pointSizeF(), font.pointSizeF());
        EXPECT_EQ(ClippedCaptions(*window), QStringList())
            << window->objectName().toStdString() << " at " << scale;
        // The screenshot is named by object name and percentage, such as "TfrmConfig-150".
        test::SaveScreenshot(*window, QStringLiteral("%1-%2").arg(window->objectName()).arg(scale * 100));
        window->hide();
      }
    }
    QApplication::setFont(normal);
  }
}

TEST(ConfigDialog, TabOrderStartsAtOkAndKeysDoNotClose) {
  Fixture f;
  Configuration config;
  ConfigDialog dialog(config, f.picker);
  // Eleven focus stops, starting at OK and then Cancel. The loop below compares only these eleven
  // and does not check where focus goes after the last one.
  const QStringList expected = {QStringLiteral("Button3"),
                                QStringLiteral("Button4"),
                                QStringLiteral("cbIncludeUnknown"),
                                QStringLiteral("cbSubFolders"),
                                QStringLiteral("Button1"),
                                QStringLiteral("rcbFolderToScan"),
                                QStringLiteral("LabeledEdit1"),
                                QStringLiteral("UpDown1"),
                                QStringLiteral("rcbContactsFolder"),
                                QStringLiteral("Button2"),
                                QStringLiteral("cbContactsSubFolders")};

  OnNextModal([&](QWidget* modal) {
    QStringList order;
    for (int i = 0; i < expected.size(); ++i) {
      QWidget* focus = modal->focusWidget();
      // An editable combo box's line edit stands for the box.
      while (focus && focus->objectName().isEmpty()) focus = focus->parentWidget();
      order.append(focus ? focus->objectName() : QStringLiteral("(none)"));
      // The Tab goes to the widget that really holds focus, which may be the unnamed line edit
      // rather than the named box.
      QTest::keyClick(modal->focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, expected);
    // Escape does nothing; Enter on a box presses no button; Enter on a focused button presses it.
    QTest::keyClick(modal->focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(modal->isVisible());
    modal->findChild<QWidget*>(QStringLiteral("LabeledEdit1"))->setFocus();
    // Return in the limit box must not trigger a default button; the dialog stays visible.
    QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(modal->isVisible());
    modal->findChild<QWidget*>(QStringLiteral("Button4"))->setFocus();
    // Return on the focused Cancel button presses it, which makes `exec` return Rejected.
    QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);

  // A showing starts from the configuration as it is now; the close box is Cancel.
  config.FolderName = QStringLiteral("Changed meanwhile");
  QString shownName;
  OnNextModal([&](QWidget* modal) {
    shownName = modal->findChild<QComboBox*>(QStringLiteral("rcbFolderToScan"))->currentText();
    modal->close();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_EQ(shownName, QStringLiteral("Changed meanwhile"));
}

TEST(ConfigDialog, FolderButtonsTakeThePickersChoiceUnlessCancelled) {
  Fixture f;
  Configuration config;
  config.FolderToScanEntryID = QStringLiteral("before");
  config.FolderToScanStoreID = QStringLiteral("before-store");
  config.FolderName = QStringLiteral("Before");
  ConfigDialog dialog(config, f.picker);
  auto* scanBox = dialog.findChild<QComboBox*>(QStringLiteral("rcbFolderToScan"));
  auto* contactsBox = dialog.findChild<QComboBox*>(QStringLiteral("rcbContactsFolder"));

  // Cancel (button or close box) leaves everything as it was, even after a click in the tree.
  for (const char* answer : {"Button2", "close"}) {
    f.Choose(dialog, &ConfigDialog::Button1Click, answer, QStringLiteral("A/Archive"));
    EXPECT_EQ(config.FolderToScanEntryID, QStringLiteral("before")) << answer;
    EXPECT_EQ(config.FolderToScanStoreID, QStringLiteral("before-store"));
    EXPECT_EQ(config.FolderName, QStringLiteral("Before"));
    EXPECT_EQ(scanBox->currentText(), QStringLiteral("Before"));
  }

  // Select takes the folder last clicked.
  f.Choose(dialog, &ConfigDialog::Button1Click, "Button1", QStringLiteral("B/Inbox"));
  EXPECT_EQ(config.FolderToScanEntryID, QStringLiteral("B/Inbox"));
  EXPECT_EQ(config.FolderToScanStoreID, QStringLiteral("store-b"));
  EXPECT_EQ(scanBox->currentText(), QStringLiteral("Inbox"));
  EXPECT_EQ(config.FolderName, QStringLiteral("Inbox"));

  // The same folder through the other button, without a new click: both pairs alike.
  f.Choose(dialog, &ConfigDialog::Button2Click, "Button1");
  EXPECT_EQ(config.ContactsFolderToScanEntryID, config.FolderToScanEntryID);
  EXPECT_EQ(config.ContactsFolderToScanStoreID, config.FolderToScanStoreID);
  EXPECT_EQ(contactsBox->currentText(), QStringLiteral("Inbox"));

  // A name typed into a box changes the name only.
  scanBox->setFocus();
  scanBox->lineEdit()->selectAll();
  // The typed name contains a slash but is kept as a plain name. The IDs stay those of B/Inbox,
  // and typing adds no item to the box's list.
  QTest::keyClicks(scanBox->lineEdit(), QStringLiteral("My / Inbox"));
  EXPECT_EQ(config.FolderName, QStringLiteral("My / Inbox"));
  EXPECT_EQ(config.FolderToScanEntryID, QStringLiteral("B/Inbox"));
  EXPECT_EQ(config.FolderToScanStoreID, QStringLiteral("store-b"));
  EXPECT_EQ(scanBox->count(), 0);
}

TEST(ConfigDialog, SelectBeforeAnyClickSetsNoFolder) {
  Fixture f;
  Configuration config;
  ConfigDialog dialog(config, f.picker);
  // Select with nothing clicked shows "---" in the box and leaves both IDs empty.
  f.Choose(dialog, &ConfigDialog::Button1Click, "Button1");
  EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("rcbFolderToScan"))->currentText(),
            QStringLiteral("---"));
  EXPECT_TRUE(config.FolderToScanEntryID.isEmpty());
  EXPECT_TRUE(config.FolderToScanStoreID.isEmpty());
}

TEST(ConfigDialog, ContactsButtonRunsTheContactsRunWithTheNewFolderAndShowsItsError) {
  Fixture f;
  Configuration config;
  ConfigDialog dialog(config, f.picker);
  // Unchecked before the run, so the run can show that the check box is copied into
  // `ContactsSubFolders` before the callback is called.
  dialog.findChild<QCheckBox*>(QStringLiteral("cbContactsSubFolders"))->setChecked(false);
  int runs = 0;
  QString seenEntry;
  bool seenSubFolders = true;
  bool enabledDuringRun = true;
  // The callback records the configuration and the dialog's enabled state at the moment it runs,
  // then throws, to test how a failed run is reported.
  dialog.SetContactsRun([&] {
    ++runs;
    seenEntry = config.ContactsFolderToScanEntryID;
    seenSubFolders = config.ContactsSubFolders;
    enabledDuringRun = dialog.isEnabled();
    throw Error(QStringLiteral("The contacts folder cannot be read."));
  });

  // Cancel in the picker: no run.
  f.Choose(dialog, &ConfigDialog::Button2Click, "Button2", QStringLiteral("A/Archive"));
  EXPECT_EQ(runs, 0);

  QString shown;
  OnNextModal([&](QWidget* modal) {
    EXPECT_EQ(modal, &f.picker);
    f.ClickNode(QStringLiteral("A/Inbox"));
    // Registered inside the picker's callback, so it answers the next modal: the message box shown
    // after the picker closes and the run throws. It has to be in place before Select is clicked.
    OnNextModal([&](QWidget* box) {
      // Whatever modal appears is closed; only a QMessageBox's text is recorded.
      if (auto* message = qobject_cast<QMessageBox*>(box)) shown = message->text();
      box->close();
    });
    Click(modal, "Button1");
  });
  dialog.Button2Click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seenEntry, QStringLiteral("A/Inbox"));
  EXPECT_FALSE(seenSubFolders);
  // The dialog is disabled during the run and enabled again afterwards, even though the run threw.
  EXPECT_FALSE(enabledDuringRun);
  EXPECT_EQ(shown, QStringLiteral("The contacts folder cannot be read."));
  EXPECT_TRUE(dialog.isEnabled());
  // The chosen folder stays in the configuration and the box even though the run failed.
  EXPECT_EQ(config.ContactsFolderToScanEntryID, QStringLiteral("A/Inbox"));
  EXPECT_EQ(config.ContactsFolderToScanStoreID, QStringLiteral("store-a"));
  EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("rcbContactsFolder"))->currentText(),
            QStringLiteral("Inbox"));
}

TEST(ConfigDialog, MessageLimitTakesWholeNumbersOnly) {
  Fixture f;
  Configuration config;
  ConfigDialog dialog(config, f.picker);
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"));
  auto* arrows = dialog.findChild<UpDownArrows*>(QStringLiteral("UpDown1"));
  ASSERT_NE(arrows, nullptr);

  // Typing: letters and signs never get in; what gets in is the live limit.
  struct Typed {
    const char* keys;
    const char* shown;
    int limit;
  };
  // Only digits get in. "-5" shows "5" and "1.5" shows "15". "abc" leaves the box empty and the
  // limit at its loaded 100. The eleven-digit entry is cut to ten digits, with the limit given in
  // the table.
  const Typed typed[] = {
      {"250", "250", 250}, {"abc", "", 100},  {"1a2b", "12", 12},
      {"-5", "5", 5},      {"1.5", "15", 15}, {"99999999999", "9999999999", 999999999},
  };
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.keys);
    // The limit is reset and reloaded for each case, so the cases do not depend on one another.
    config.MessageLimit = 100;
    dialog.LoadFromConfiguration();
    edit->setFocus();
    edit->selectAll();
    // The selected text is deleted first, so the typed keys replace the whole content.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QLatin1String(t.keys));
    EXPECT_EQ(edit->text(), QLatin1String(t.shown));
    EXPECT_EQ(config.MessageLimit, t.limit);
    // Leaving the box shows the limit in force.
    emit edit->editingFinished();
    EXPECT_EQ(edit->text(), QString::number(config.MessageLimit));
  }

  // The arrows step within 0 and 1000 from the number in the box; a larger stored number shows as is.
  struct Step {
    int from;
    QToolButton* button;
    int to;
  };
  // Up from 999 gives 1000, and up at 1000 stays at 1000. Down at 0 stays at 0, and down from 100
  // gives 99. A stored 5000 is shown as 5000, and one step up clamps it to 1000.
  const Step steps[] = {
      {999, &arrows->upButton(), 1000}, {1000, &arrows->upButton(), 1000}, {0, &arrows->downButton(), 0},
      {100, &arrows->downButton(), 99}, {5000, &arrows->upButton(), 1000},
  };
  for (const Step& s : steps) {
    config.MessageLimit = s.from;
    dialog.LoadFromConfiguration();
    EXPECT_EQ(edit->text(), QString::number(s.from));
    // `click()` emits the button's signals at once, so the box and the configuration can be
    // checked on the next line.
    s.button->click();
    EXPECT_EQ(edit->text(), QString::number(s.to)) << s.from;
    EXPECT_EQ(config.MessageLimit, s.to);
  }
}

// The feed address takes what `feedwell configure --base-url` takes, in the same form; anything
// else is said under the box, and OK stays open until it is mended or emptied.
TEST(ConfigDialog, FeedAddressIsCheckedAsTheCommandLineChecksIt) {
  Fixture f;
  Configuration config;
  config.BaseUrl = QStringLiteral("https://old.example.org/");
  ConfigDialog dialog(config, f.picker);
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edtBaseUrl"));
  auto* problem = dialog.findChild<QLabel*>(QStringLiteral("lblBaseUrlProblem"));
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("https://old.example.org/"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  struct Case {
    const char* typed;
    const char* stored;  // null: refused, the stored one stays
    const char* why;     // part of the problem shown
  };
  // An upper-case scheme and host are lower-cased, a trailing file name is dropped, and a path
  // without a final slash gets one. A non-web scheme, a query or a user name in the address is
  // refused. An empty box is accepted and stored empty.
  const Case cases[] = {
      {"HTTPS://Example.org/mail/index.html", "https://example.org/mail/", nullptr},
      {"http://example.org/feeds", "http://example.org/feeds/", nullptr},
      {"ftp://example.org/", nullptr, "not an http or https address"},
      {"https://example.org/?page=1", nullptr, "query"},
      {"https://me:pw@example.org/", nullptr, "user name"},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    config.BaseUrl = QStringLiteral("https://old.example.org/");
    // Each case starts from the same stored address, reloaded into the dialog.
    dialog.LoadFromConfiguration();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QLatin1String(c.typed));
    // On acceptance the dialog hides with result Accepted and is shown again for the next case. On
    // refusal it stays open.
    Click(&dialog, "Button3");  // OK
    if (c.stored) {
      EXPECT_EQ(config.BaseUrl, QLatin1String(c.stored));
      EXPECT_EQ(edit->text(), QLatin1String(c.stored));
      // A label only reports visible while its window is shown, which is why the dialog was shown
      // before the loop.
      EXPECT_FALSE(problem->isVisible());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      dialog.show();
    } else {
      EXPECT_EQ(config.BaseUrl, QStringLiteral("https://old.example.org/"));
      EXPECT_TRUE(problem->isVisible());
      EXPECT_TRUE(problem->text().contains(QLatin1String(c.why))) << problem->text().toStdString();
      EXPECT_TRUE(dialog.isVisible());
      // After a refusal, focus goes back to the address box so it can be mended.
      EXPECT_EQ(dialog.focusWidget(), edit);
    }
  }
  // The last case accepted and showed the dialog again, so the clipping check runs on the shown
  // dialog.
  EXPECT_EQ(ClippedCaptions(dialog), QStringList());
}

class Cycle : public ::testing::Test {
 protected:
  // Members are constructed in declaration order, so `f` and `config` exist before `dialog` is
  // built from them here.
  Cycle() : dialog(config, f.picker) {
    cycle.dialog = &dialog;
    cycle.settingsPath = home.home().GetSettingsFileName();
    // The question is recorded, and the next queued answer is returned. With an empty queue the
    // answer is No.
    cycle.ask = [this](QWidget*, const QString& text) {
      questions.append(text);
      return answers.isEmpty() ? false : answers.takeFirst();
    };
    // Errors are recorded instead of shown, so a test can check their text.
    cycle.showError = [this](QWidget*, const QString& text) { errors.append(text); };
  }

  Fixture f;
  test::TempHome home{false};
  Configuration config;
  ConfigDialog dialog;
  ConfigurationCycle cycle;
  QStringList questions;
  QList<bool> answers;
  QStringList errors;
};

TEST_F(Cycle, FirstStartAsksTheQuestionAndNoEndsIt) {
  // No settings file exists yet, so loading asks the question. The empty queue answers No.
  LoadSettingsAndAsk(cycle);
  ASSERT_EQ(questions.size(), 1);
  // The question has seven lines joined by '\n' alone, with no '\r'.
  EXPECT_EQ(questions[0].split(u'\n').size(), 7);
  EXPECT_FALSE(questions[0].contains(u'\r'));
  EXPECT_EQ(config.FolderToScanEntryID, QStringLiteral("0"));
  EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("rcbFolderToScan"))->currentText(),
            QStringLiteral("---"));
  // Answering No writes no settings file.
  EXPECT_FALSE(QFile::exists(cycle.settingsPath));
}

TEST_F(Cycle, CancelAsksAgainUntilNoAndYesShowsTheDialogAgain) {
  QList<bool> replies = {true, true, false};
  int shown = 0;
  // Each Yes registers a callback that closes the dialog it opens. The replies Yes, Yes, No give
  // two showings and three questions.
  cycle.ask = [&](QWidget*, const QString& text) {
    questions.append(text);
    const bool yes = replies.takeFirst();
    // Yes shows the dialog, which is closed with its close box (Cancel).
    if (yes) {
      OnNextModal([&](QWidget* modal) {
        ++shown;
        modal->close();
      });
    }
    return yes;
  };
  LoadSettingsAndAsk(cycle);
  EXPECT_EQ(shown, 2);  // Yes, cancel, Yes, cancel, No
  EXPECT_EQ(questions.size(), 3);
  EXPECT_FALSE(QFile::exists(cycle.settingsPath));
}

TEST_F(Cycle, CancelPutsBackWhatTheFileHoldsAndKeepsAContactsFolderItLacks) {
  config.FolderName = QStringLiteral("Stored");
  config.FolderToScanEntryID = QStringLiteral("A/Inbox");
  config.MessageLimit = 5000;
  // The file is saved with no contacts folder, and then a key is overwritten directly in it.
  SaveSettings(cycle.settingsPath, config, nullptr);  // no contacts folder yet
  IniFile ini(cycle.settingsPath);
  ini.WriteString(QStringLiteral("DEFAULTS"), QStringLiteral("SCANSUBFOLDERS"), QStringLiteral("2"));
  ini.Save();
  // The empty answer queue answers No, and the loaded limit of 5000 shows as is, above the arrows'
  // 1000 cap.
  LoadSettingsAndAsk(cycle);  // asks, the answer is No
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"));
  EXPECT_EQ(edit->text(), QStringLiteral("5000"));
  questions.clear();

  OnNextModal([&](QWidget* modal) {
    auto* box = modal->findChild<QComboBox*>(QStringLiteral("rcbFolderToScan"));
    box->setEditText(QStringLiteral("Typed"));
    modal->findChild<QCheckBox*>(QStringLiteral("cbSubFolders"))->setChecked(false);
    // A nested modal: `Choose` registers its own callback for the picker that the contacts button
    // opens from inside the dialog's callback.
    f.Choose(dialog, &ConfigDialog::Button2Click, "Button1", QStringLiteral("B/Inbox"));
    // The dialog's own Cancel button, not the picker's.
    Click(modal, "Button4");
  });
  // After Cancel, the configuration and the controls are put back from the file. The typed name
  // and the unchecked box are undone.
  RunConfigurationCycle(cycle);

  EXPECT_EQ(config.FolderName, QStringLiteral("Stored"));
  EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("rcbFolderToScan"))->currentText(),
            QStringLiteral("Stored"));
  EXPECT_TRUE(config.ScanSubFolders);
  EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("cbSubFolders"))->isChecked());
  // The file stores an empty contacts folder: the stored empty value wins and the question comes.
  EXPECT_TRUE(config.ContactsFolderToScanEntryID.isEmpty());
  // The contacts folder chosen during the showing is dropped, because the file's empty value wins,
  // so the question comes again.
  EXPECT_EQ(questions.size(), 1);
}

TEST_F(Cycle, OkSavesWhatTheDialogShowsAndAsksNothing) {
  OnNextModal([&](QWidget* modal) {
    // The scan folder is chosen and then renamed by typing, and an address without a final slash
    // is typed before OK.
    f.Choose(dialog, &ConfigDialog::Button1Click, "Button1", QStringLiteral("A/Inbox/Lists"));
    modal->findChild<QComboBox*>(QStringLiteral("rcbFolderToScan"))->setEditText(QStringLiteral("Renamed"));
    QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("edtBaseUrl")),
                     QStringLiteral("https://example.org/m"));
    Click(modal, "Button3");
  });
  RunConfigurationCycle(cycle);
  EXPECT_TRUE(questions.isEmpty());
  const IniFile ini(cycle.settingsPath);
  EXPECT_EQ(ini.ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("FOLDERNAME"), {}),
            QStringLiteral("Renamed"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("FOLDERSCANID"), {}),
            QStringLiteral("A/Inbox/Lists"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("STOREID"), {}),
            QStringLiteral("store-a"));
  // Reading the file back gives the address with a trailing slash added.
  Configuration reread;
  LoadSettings(cycle.settingsPath, reread, nullptr);
  EXPECT_EQ(reread.BaseUrl, QStringLiteral("https://example.org/m/"));
  // The contacts key is present but empty: the "absent" default is not returned, so OK wrote the
  // key.
  EXPECT_EQ(
      ini.ReadString(QStringLiteral("CONTACTS"), QStringLiteral("FOLDERSCANID"), QStringLiteral("absent")),
      QString());

  // A refused write is shown, not raised.
  cycle.settingsPath = home.Path(QStringLiteral("missing/feedwell.ini"));
  OnNextModal([](QWidget* modal) { Click(modal, "Button3"); });
  // The write error goes to `showError` with the directory's path and "does not exist" rather than
  // escaping the cycle.
  RunConfigurationCycle(cycle);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(home.Path(QStringLiteral("missing")))) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].contains(QStringLiteral("does not exist"))) << errors[0].toStdString();
}

}  // namespace
}  // namespace feedwell::app
