/*
 * Tests FolderTree against in-memory and on-disk mail stores. Each test builds a store, calls
 * Build, and flattens the result with the small helpers here into strings it can compare: tree
 * outlines, entry-id lists, store-id lists, paths and skipped folders. Failures are injected with
 * MemoryStore::FailOn, or by wrapping a folder collection in FailingAfter. The UnreadableFolders
 * tests make directories mode 000 and run their checks through test::RunUnprivileged, counting
 * failures with Check and returning the count to the parent test. The last test feeds hand-built
 * Path lists to ClosestFolderPaths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <iostream>
#include <ostream>

#include "cli/Command.h"
#include "collection/FolderTree.h"
#include "common/Error.h"
#include "mailstore/LocalStore.h"
#include "mailstore/MemoryStore.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"
#include "support/Unprivileged.h"

namespace feedwell {
namespace {

using mailstore::MemoryFolder;
using mailstore::MemoryStore;

// "name" for a leaf, "name(child child …)" for a node with children; tree order.
QString Outline(const std::vector<FolderTree::Node>& nodes) {
  QStringList parts;
  for (const FolderTree::Node& node : nodes) {
    // Recurses into children before closing the parenthesis, so A with Inbox { Sub1, Sub2 } and
    // Archive gives "A(Inbox(Sub1 Sub2) Archive)"; an empty vector gives an empty string.
    parts.append(node.children.empty() ? node.name : node.name + u'(' + Outline(node.children) + u')');
  }
  return parts.join(u' ');
}

QStringList EntryIds(const FolderTree& tree) {
  QStringList ids;
  // Keeps FoldersEntryID's order, which the first test shows is depth-first, with each parent
  // before its children.
  for (const FolderTree::Entry& entry : tree.FoldersEntryID()) ids.append(entry.entryId);
  return ids;
}

// Depth-first search that returns the first node with that name, or nullptr if there is none; the
// pointer refers into `nodes` and is valid only while that vector is unchanged.
const FolderTree::Node* FindNode(const std::vector<FolderTree::Node>& nodes, const QString& name) {
  for (const FolderTree::Node& node : nodes) {
    if (node.name == name) return &node;
    if (const FolderTree::Node* found = FindNode(node.children, name)) return found;
  }
  return nullptr;
}

// Two stores with the same folder names: A { Inbox { Sub1, Sub2 }, Archive }, B { Inbox, Archive }.
void AddTwoStores(MemoryStore& store) {
  MemoryFolder& a = store.AddStore(QStringLiteral("A"), QStringLiteral("store-a"));
  MemoryFolder& inbox = a.AddFolder(QStringLiteral("Inbox"));
  inbox.AddFolder(QStringLiteral("Sub1"));
  inbox.AddFolder(QStringLiteral("Sub2"));
  a.AddFolder(QStringLiteral("Archive"));
  MemoryFolder& b = store.AddStore(QStringLiteral("B"), QStringLiteral("store-b"));
  b.AddFolder(QStringLiteral("Inbox"));
  b.AddFolder(QStringLiteral("Archive"));
}

TEST(FolderTree, ListsFoldersInTheStoresOrderWithOneEntryPerFolder) {
  MemoryStore store;
  AddTwoStores(store);
  // The tests below expect entry ids built by joining folder names with '/', such as "A/Inbox",
  // and store ids as given to AddStore.
  auto app = store.MakeApplication();
  FolderTree tree;
  tree.Build(*app);

  EXPECT_EQ(Outline(tree.roots()), QStringLiteral("A(Inbox(Sub1 Sub2) Archive) B(Inbox Archive)"));
  EXPECT_EQ(EntryIds(tree),
            (QStringList{QStringLiteral("A"), QStringLiteral("A/Inbox"), QStringLiteral("A/Inbox/Sub1"),
                         QStringLiteral("A/Inbox/Sub2"), QStringLiteral("A/Archive"), QStringLiteral("B"),
                         QStringLiteral("B/Inbox"), QStringLiteral("B/Archive")}));
  // Many folders of one store share one store entry.
  EXPECT_EQ(tree.StoresID(), (QStringList{QStringLiteral("store-a"), QStringLiteral("store-b")}));
  // The same name in two stores: separate nodes, separate identifiers, different stores.
  const FolderTree::Node& inboxA = tree.roots()[0].children[0];
  // Indexing roots()[0] and roots()[1] relies on roots keeping the order in which the stores were
  // added.
  const FolderTree::Node& inboxB = tree.roots()[1].children[0];
  EXPECT_EQ(tree.EntryIdOf(inboxA.entry), QStringLiteral("A/Inbox"));
  EXPECT_EQ(tree.EntryIdOf(inboxB.entry), QStringLiteral("B/Inbox"));
  EXPECT_EQ(tree.StoreIdOf(inboxA.entry), QStringLiteral("store-a"));
  EXPECT_EQ(tree.StoreIdOf(inboxB.entry), QStringLiteral("store-b"));
  // Logged on once, never off.
  EXPECT_EQ(store.logonCount(), 1);
  EXPECT_EQ(store.logoffCount(), 0);
}

TEST(FolderTree, StoreIdsDifferingOnlyInCaseShareOneEntry) {
  struct Case {
    QStringList added;
    QList<int> indexes;
    QStringList stores;
  };
  // Each case gives the ids passed to AddStoreID in order, the index returned for each, and the
  // resulting StoresID. For example, "a","b","A","B" gives 0,1,0,1, and the first spelling is
  // kept. "Straße" and "STRASSE" stay apart, so matching is case-insensitive but does not equate ß
  // with SS. Two null strings share index 0.
  const Case cases[] = {
      {{QStringLiteral("Store:X"), QStringLiteral("store:x"), QStringLiteral("STORE:X")},
       {0, 0, 0},
       {QStringLiteral("Store:X")}},
      {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("B")},
       {0, 1, 0, 1},
       {QStringLiteral("a"), QStringLiteral("b")}},
      {{QStringLiteral("Straße"), QStringLiteral("STRASSE")},
       {0, 1},
       {QStringLiteral("Straße"), QStringLiteral("STRASSE")}},
      {{QString(), QString()}, {0, 0}, {QString()}},
  };
  for (const Case& c : cases) {
    FolderTree tree;
    QList<int> indexes;
    for (const QString& id : c.added) indexes.append(tree.AddStoreID(id));
    EXPECT_EQ(indexes, c.indexes) << c.added.join(u',').toStdString();
    EXPECT_EQ(tree.StoresID(), c.stores);
  }

  // Through the store: two roots whose store ids differ in case only.
  MemoryStore store;
  store.AddStore(QStringLiteral("One"), QStringLiteral("pst:Main")).AddFolder(QStringLiteral("Inbox"));
  store.AddStore(QStringLiteral("Two"), QStringLiteral("PST:MAIN"));
  auto app = store.MakeApplication();
  FolderTree tree;
  tree.Build(*app);
  EXPECT_EQ(tree.StoresID(), QStringList{QStringLiteral("pst:Main")});
  // The second root's store id reports the first spelling seen, "pst:Main", not its own
  // "PST:MAIN".
  EXPECT_EQ(tree.StoreIdOf(tree.roots()[1].entry), QStringLiteral("pst:Main"));
}

// One folder's failure costs that folder alone; everything around it is read, and the folder is
// named with the store's reason.
TEST(FolderTree, DropsAFoldersErrorsForThatFolderOnlyAndNamesIt) {
  struct Case {
    const char* operation;
    const char* target;
    const char* outline;
    bool entryKept;
    const char* skipped;  // the path the tree reports
  };
  // Each case names the failing operation, the folder it fails on, the outline that must remain,
  // whether the target's entry id is still listed, and the path reported as skipped. In both Name
  // cases the unreadable name is replaced by "(folder 1)" for a first child. When Folders, Count
  // or Item fails, the folder keeps its node but loses its subfolders.
  const Case cases[] = {
      {"Folder.StoreID", "A/Inbox", "A(Archive) B(Inbox Archive)", false, "A/Inbox"},
      {"Folder.EntryID", "A/Inbox", "A(Archive) B(Inbox Archive)", false, "A/Inbox"},
      // The name is read after the entry is made: the entry stays, without node or subfolders.
      {"Folder.Name", "A/Inbox", "A(Archive) B(Inbox Archive)", true, "A/(folder 1)"},
      {"Folder.Folders", "A/Inbox", "A(Inbox Archive) B(Inbox Archive)", true, "A/Inbox"},
      {"FolderCollection.Count", "A/Inbox", "A(Inbox Archive) B(Inbox Archive)", true, "A/Inbox"},
      {"FolderCollection.Item", "A/Inbox", "A(Inbox Archive) B(Inbox Archive)", true, "A/Inbox"},
      // A leaf's failure below a root leaves the root's other children.
      {"Folder.Name", "A/Inbox/Sub1", "A(Inbox(Sub2) Archive) B(Inbox Archive)", true, "A/Inbox/(folder 1)"},
      // A whole store's root folder.
      {"Folder.StoreID", "B", "A(Inbox(Sub1 Sub2) Archive)", false, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " on " + c.target);
    MemoryStore store;
    AddTwoStores(store);
    // Every case makes the operation fail with reason "refused", so the checks below can expect
    // that exact text.
    store.FailOn(QLatin1String(c.operation), QStringLiteral("refused"), QLatin1String(c.target));
    auto app = store.MakeApplication();
    FolderTree tree;
    ASSERT_NO_THROW(tree.Build(*app));
    EXPECT_EQ(Outline(tree.roots()), QLatin1String(c.outline));
    EXPECT_EQ(EntryIds(tree).contains(QLatin1String(c.target)), c.entryKept);
    // Every node still finds its own folder.
    for (const FolderTree::Path& p : tree.Paths()) {
      EXPECT_TRUE(tree.EntryIdOf(p.entry).endsWith(p.name)) << p.path.toStdString();
    }
    // Exactly one folder is skipped in every case, including the root-level failure on store B.
    ASSERT_EQ(tree.Skipped().size(), 1);
    EXPECT_EQ(tree.Skipped()[0].path, QLatin1String(c.skipped));
    EXPECT_EQ(tree.Skipped()[0].reason, QStringLiteral("refused"));
    EXPECT_EQ(tree.Skipped()[0].Describe(),
              QStringLiteral("Could not read the folder %1: refused").arg(QLatin1String(c.skipped)));
  }

  // Nothing failed, nothing skipped.
  MemoryStore store;
  AddTwoStores(store);
  auto app = store.MakeApplication();
  FolderTree tree;
  tree.Build(*app);
  EXPECT_TRUE(tree.Skipped().empty());
}

// A collection that yields the wrapped one's first `good` folders and then fails.
class FailingAfter : public mailstore::FolderCollection {
 public:
  // Count passes through unchanged, so the caller still asks for every item and meets the failure.
  FailingAfter(std::unique_ptr<mailstore::FolderCollection> inner, int good)
      : inner_(std::move(inner)), good_(good) {}
  int Count() override { return inner_->Count(); }
  std::unique_ptr<mailstore::Folder> Item(int index) override {
    // Indexes are 1-based here. With good 1, Item(1) returns the first store, and Item(2) throws
    // for the second, as the last part of TopLevelFailuresRaiseAndKeepWhatWasRead relies on.
    if (index > good_) throw Error(QStringLiteral("store %1 went away").arg(index));
    return inner_->Item(index);
  }

 private:
  std::unique_ptr<mailstore::FolderCollection> inner_;
  int good_;
};

TEST(FolderTree, TopLevelFailuresRaiseAndKeepWhatWasRead) {
  struct Case {
    const char* operation;
    const char* message;
  };
  const Case cases[] = {
      {"Application.GetNamespace", "cannot reach the mail store"},
      {"Namespace.Logon", "logon refused"},
      {"Namespace.Folders", "no stores"},
      {"FolderCollection.Count", "count failed"},
      {"FolderCollection.Item", "item failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    MemoryStore store;
    AddTwoStores(store);
    // Unlike the per-folder cases, no target is given here.
    store.FailOn(QLatin1String(c.operation), QLatin1String(c.message), QString(), 1);
    auto app = store.MakeApplication();
    FolderTree tree;
    try {
      // Failures above the folder level are not turned into skipped folders: Build throws an Error
      // carrying the injected message.
      tree.Build(*app);
      ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), QLatin1String(c.message));
    }
    // Each of these failures happens before any store's root is read, so the tree stays empty.
    EXPECT_TRUE(tree.roots().empty());
  }

  // The second store's root cannot be fetched: the first store's folders stay.
  MemoryStore store;
  AddTwoStores(store);
  auto app = store.MakeApplication();
  auto mapi = app->GetNamespace(QStringLiteral("MAPI"));
  // The wrapped top-level collection is passed straight to AddFolderNodes with a null parent,
  // standing where Build would pass its own collection.
  FailingAfter tops(mapi->Folders(), 1);
  FolderTree tree;
  EXPECT_THROW(tree.AddFolderNodes(tops, nullptr), Error);
  // The exception leaves A's subtree, already added, in place.
  EXPECT_EQ(Outline(tree.roots()), QStringLiteral("A(Inbox(Sub1 Sub2) Archive)"));
}

TEST(FolderTree, KeepsNamesOfAnyScriptAndJoinsPathsWithSlashes) {
  // Names in several scripts, with dots, blanks, a slash and an emoji must come back unchanged.
  // The slash in "a/b" is not escaped, so its path is "Mail/a/b".
  const QStringList names = {
      QStringLiteral("דואר נכנס"), QStringLiteral("Входящие"), QStringLiteral("受信トレイ"),
      QStringLiteral("a/b"),       QStringLiteral(".hidden"),  QStringLiteral(" blanks  "),
      QStringLiteral(".."),        QStringLiteral("x.y.z"),    QStringLiteral("😀")};
  MemoryStore store;
  MemoryFolder& root = store.AddStore(QStringLiteral("Mail"));
  for (const QString& name : names) root.AddFolder(name).AddFolder(QStringLiteral("Sub"));
  auto app = store.MakeApplication();
  FolderTree tree;
  tree.Build(*app);

  const QVector<FolderTree::Path> paths = tree.Paths();
  // One root plus, for each of the 9 names, the folder and its Sub gives 1 + 2 × 9 = 19 paths. In
  // preorder, index 1+2i is a named folder and 2+2i its Sub.
  ASSERT_EQ(paths.size(), 1 + 2 * names.size());
  for (qsizetype i = 0; i < names.size(); ++i) {
    EXPECT_EQ(paths[1 + 2 * i].path, QStringLiteral("Mail/") + names[i]);
    EXPECT_EQ(paths[1 + 2 * i].name, names[i]);
    EXPECT_EQ(paths[2 + 2 * i].path, QStringLiteral("Mail/") + names[i] + QStringLiteral("/Sub"));
    EXPECT_EQ(tree.EntryIdOf(paths[1 + 2 * i].entry), QStringLiteral("Mail/") + names[i]);
  }
}

TEST(FolderTree, ReadsFiveThousandFolders) {
  MemoryStore store;
  MemoryFolder& root = store.AddStore(QStringLiteral("Big"));
  // Counts the root, then 500 parents, then 9 children each: 1 + 500 + 4500 = 5001.
  int expected = 1;
  for (int i = 0; i < 500; ++i) {
    // Zero-padding to four digits makes the first and last children "F0000" and "F0499", the order
    // in which they were added.
    MemoryFolder& parent = root.AddFolder(QStringLiteral("F%1").arg(i, 4, 10, QLatin1Char('0')));
    ++expected;
    for (int j = 0; j < 9; ++j, ++expected) parent.AddFolder(QStringLiteral("S%1").arg(j));
  }
  auto app = store.MakeApplication();
  FolderTree tree;
  tree.Build(*app);
  EXPECT_EQ(expected, 5001);
  EXPECT_EQ(tree.NodeCount(), expected);
  EXPECT_EQ(tree.FoldersEntryID().size(), expected);
  EXPECT_EQ(tree.roots()[0].children.front().name, QStringLiteral("F0000"));
  EXPECT_EQ(tree.roots()[0].children.back().name, QStringLiteral("F0499"));
  EXPECT_EQ(tree.StoresID().size(), 1);
}

// A home whose mail store has folders the user may not read: a Maildir++ folder (.Secret) and a
// nested directory (Archive/Private), each mode 000, beside readable ones.
class UnreadableFolders : public ::testing::Test {
 protected:
  UnreadableFolders() {
    for (const char* dir : {"Mail/cur", "Mail/.Work/cur", "Mail/.Secret/cur", "Mail/Lists/new",
                            "Mail/Archive/2020/cur", "Mail/Archive/Private/cur"})
      QDir().mkpath(home_.Path(QLatin1String(dir)));
    // The home is made 0755 so that, run unprivileged, everything but the two mode-000 folders can
    // be read.
    Chmod(home_.home().dir(), 0755);
    Chmod(Mail() + QStringLiteral("/.Secret"), 0);
    Chmod(Mail() + QStringLiteral("/Archive/Private"), 0);
  }
  ~UnreadableFolders() override {  // so that the temporary home can be removed
    // Restores access first, since a mode-000 directory could not be emptied and removed with the
    // home.
    Chmod(Mail() + QStringLiteral("/.Secret"), 0755);
    Chmod(Mail() + QStringLiteral("/Archive/Private"), 0755);
  }
  static void Chmod(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
  }
  QString Mail() const { return home_.Path(QStringLiteral("Mail")); }

  test::TempHome home_{false};
};

// Counts a failed check in the unprivileged child, where gtest's own checks do not report.
int Check(bool ok, const QString& what) {
  // Returns 1 for a failed check so the callers can sum failures and hand the total back as the
  // child's result.
  if (!ok) std::cerr << "check failed: " << what.toStdString() << "\n";
  return ok ? 0 : 1;
}

TEST_F(UnreadableFolders, AreListedAndNamedWithTheReason) {
  // Permission bits of 000 deny access only to an unprivileged process, so the checks run through
  // RunUnprivileged, and its returned count is compared with zero in the parent.
  const int failures = test::RunUnprivileged([&] {
    int failed = 0;
    auto app = mailstore::MakeLocalStore(QStringList{Mail()});
    FolderTree tree;
    tree.Build(*app);
    // The unreadable folders still appear as nodes. The Maildir++ folder ".Secret" is listed
    // without its dot, and siblings come out in name order.
    failed += Check(Outline(tree.roots()) == QStringLiteral("Mail(Archive(2020 Private) Lists Secret Work)"),
                    Outline(tree.roots()));
    failed += Check(tree.Skipped().size() == 2, QStringLiteral("two skipped"));
    // Returns early so the loop below cannot index past a shorter Skipped list.
    if (tree.Skipped().size() != 2) return failed;
    const struct {
      QString path;
      QString directory;
    } expected[] = {{QStringLiteral("Mail/Archive/Private"), Mail() + QStringLiteral("/Archive/Private")},
                    {QStringLiteral("Mail/Secret"), Mail() + QStringLiteral("/.Secret")}};
    // Skipped follows tree order, so Archive/Private comes before Secret. The reason names the
    // real directory, including the dot of ".Secret".
    for (int i = 0; i < 2; ++i) {
      const FolderTree::SkippedFolder& skipped = tree.Skipped()[i];
      failed += Check(skipped.path == expected[i].path, skipped.path);
      failed += Check(
          skipped.reason ==
              QStringLiteral("The folder %1 cannot be read: Permission denied").arg(expected[i].directory),
          skipped.reason);
    }
    return failed;
  });
  EXPECT_EQ(failures, 0);
}

TEST_F(UnreadableFolders, FoldersCommandListsTheRestAndNamesThemOnTheErrorStream) {
  const int failures = test::RunUnprivileged([&] {
    int failed = 0;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    cli::CommandContext context{home_.home(), false, outStream, errStream};
    // A folder that cannot be read does not fail the command: it must still exit with 0.
    failed += Check(cli::RunFolders(context, {}) == 0, QStringLiteral("exit code 0"));
    // QTextStream buffers its output, so both strings are filled only once the streams are
    // flushed.
    outStream.flush();
    errStream.flush();
    // Mail/Secret is listed on the output even though it is also reported as skipped.
    for (const char* listed : {"Mail/Work", "Mail/Lists", "Mail/Archive/2020", "Mail/Secret"})
      failed += Check(out.contains(QLatin1String(listed)), out);
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    // One line on the error stream per skipped folder, in Describe's form "Could not read the
    // folder PATH: REASON".
    failed += Check(lines.size() == 2, err);
    failed +=
        Check(err.contains(QStringLiteral("Could not read the folder Mail/Secret: The folder %1/.Secret "
                                          "cannot be read: Permission denied")
                               .arg(Mail())),
              err);
    failed += Check(err.contains(QStringLiteral("Could not read the folder Mail/Archive/Private: ")), err);
    return failed;
  });
  EXPECT_EQ(failures, 0);
}

TEST(FolderTree, SuggestsTheClosestPaths) {
  const QStringList all = {
      QStringLiteral("Mail"),         QStringLiteral("Mail/Inbox"), QStringLiteral("Mail/Inbox/Lists"),
      QStringLiteral("Mail/Archive"), QStringLiteral("Contacts"),   QStringLiteral("Contacts/Work")};
  QVector<FolderTree::Path> paths;
  // Each Path is the full path, its last section as the name, and its position as the entry.
  for (int i = 0; i < all.size(); ++i) paths.append({all[i], all[i].section(u'/', -1), i});

  struct Case {
    QString wanted;
    QString first;
  };
  const Case cases[] = {
      {QStringLiteral("mail/inbox"), QStringLiteral("Mail/Inbox")},        // letter case only
      {QStringLiteral("Mail/Inbx"), QStringLiteral("Mail/Inbox")},         // a typo
      {QStringLiteral("Mail/Archiv"), QStringLiteral("Mail/Archive")},     // cut short
      {QStringLiteral("Contacts/Wrok"), QStringLiteral("Contacts/Work")},  // swapped letters
      {QStringLiteral("Inbox"), QStringLiteral("Mail/Inbox")},             // the store name missing
  };
  for (const Case& c : cases) {
    // With 6 paths and 3 asked for, exactly 3 come back, and the closest comes first.
    const QStringList closest = ClosestFolderPaths(paths, c.wanted, 3);
    ASSERT_EQ(closest.size(), 3);
    EXPECT_EQ(closest.first(), c.first) << c.wanted.toStdString();
  }
  EXPECT_TRUE(ClosestFolderPaths({}, QStringLiteral("x"), 3).isEmpty());
  // A 10000-character query still gets exactly the 2 paths asked for, while the empty list above
  // gives none.
  EXPECT_EQ(ClosestFolderPaths(paths, QString(10000, u'x'), 2).size(), 2);
}

}  // namespace
}  // namespace feedwell
