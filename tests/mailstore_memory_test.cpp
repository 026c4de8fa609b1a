// The memory store's own test hooks: injected failures, call counters and odd items.
#include <gtest/gtest.h>

#include <functional>

#include "common/Error.h"
#include "mailstore/MemoryStore.h"
#include "support/ErrorOf.h"

namespace feedwell::mailstore {
namespace {

using test::ErrorOf;

// Each test gets a fresh MemoryStore with one store, Mail with id S1. Under a descending
// ReceivedTime sort its items run m3 (30), the other item (20), m1 (10), and the tests below
// address items by those positions.
class MemoryStoreHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryFolder& inbox = store_.AddStore(QStringLiteral("Mail"), QStringLiteral("S1"));
    inbox.AddMessage({QStringLiteral("m1"), 1, 10, QStringLiteral("one"), QStringLiteral("a@x.org"), {}});
    // This item is added between the two messages, so it lands at position 2 of the descending
    // sort, which OtherItemRaisesForEveryPropertyButKeepsItsPlaceInTheSort checks.
    inbox.AddOtherItem(20);
    inbox.AddMessage({QStringLiteral("m3"), 1, 30, QStringLiteral("three"), QStringLiteral("c@x.org"), {}});
    inbox.AddFolder(QStringLiteral("Sub"));
    // The application and namespace are made once the store is filled, but
    // ChangesAfterStartAreSeen shows that later additions still reach them.
    app_ = store_.MakeApplication();
    ns_ = app_->GetNamespace(QStringLiteral("MAPI"));
  }

  MemoryStore store_;
  std::unique_ptr<Application> app_;
  std::unique_ptr<Namespace> ns_;
};

// Each case arms one failure, runs its action three times and counts the errors. Target m1 fails
// every try because readSubject reads m1, m3 never fails because it is not read, an empty target
// with times 2 fails two of the three tries, and times -1 on a matching target fails all three.
// Folder.Name on Mail/Sub hits the subfolder that listSub names, while Mail itself is never named.
TEST_F(MemoryStoreHooks, InjectedFailureHitsOnlyItsTargetAndCount) {
  struct Case {
    const char* operation;
    const char* target;
    int times;
    std::function<void(Namespace&)> action;
    int expectedFailures;  // out of three tries
  };
  const auto readSubject = [](Namespace& ns) {
    auto items = ns.GetFolderFromID(QStringLiteral("Mail"), QStringLiteral("S1"))->Items();
    items->Sort(QStringLiteral("ReceivedTime"), true);
    items->Item(3)->Subject();  // oldest: m1
  };
  const auto listSub = [](Namespace& ns) {
    ns.GetFolderFromID(QStringLiteral("Mail"), QStringLiteral("S1"))->Folders()->Item(1)->Name();
  };
  const Case cases[] = {
      {"StoreItem.Subject", "m1", -1, readSubject, 3},   {"StoreItem.Subject", "m3", -1, readSubject, 0},
      {"StoreItem.Subject", "", 2, readSubject, 2},      {"ItemCollection.Item", "Mail", 1, readSubject, 1},
      {"Folder.Name", "Mail/Sub", -1, listSub, 3},       {"Folder.Name", "Mail", -1, listSub, 0},
      {"Namespace.GetFolderFromID", "", -1, listSub, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " @" + c.target);
    // Without this, the failure armed by the previous case would still fire and spoil this case's
    // count.
    store_.ClearFailures();
    store_.FailOn(QString::fromLatin1(c.operation), QStringLiteral("injected"), QString::fromLatin1(c.target),
                  c.times);
    int failures = 0;
    for (int i = 0; i < 3; ++i) {
      // ErrorOf gives an empty string when the action raises nothing, so only the tries that
      // raised are counted.
      const QString message = ErrorOf([&] { c.action(*ns_); });
      if (!message.isEmpty()) {
        EXPECT_EQ(message, QStringLiteral("injected"));
        ++failures;
      }
    }
    EXPECT_EQ(failures, c.expectedFailures);
  }
}

// calls() lists operations in the order made, starting with the GetNamespace from SetUp. Its first
// four entries are therefore that call, both logons and the failing logoff.
TEST_F(MemoryStoreHooks, CountsLogonAndLogoffAndRecordsCalls) {
  store_.FailOn(QStringLiteral("Namespace.Logoff"), QStringLiteral("gone"));
  ns_->Logon({}, {}, false, false);
  ns_->Logon({}, {}, false, false);
  EXPECT_EQ(ErrorOf([&] { ns_->Logoff(); }), QStringLiteral("gone"));
  EXPECT_EQ(store_.logonCount(), 2);
  EXPECT_EQ(store_.logoffCount(), 1);  // a failed call still counts as made
  EXPECT_EQ(store_.calls().mid(0, 4),
            (QStringList{QStringLiteral("Application.GetNamespace"), QStringLiteral("Namespace.Logon"),
                         QStringLiteral("Namespace.Logon"), QStringLiteral("Namespace.Logoff")}));
}

TEST_F(MemoryStoreHooks, OtherItemRaisesForEveryPropertyButKeepsItsPlaceInTheSort) {
  auto items = ns_->GetFolderFromID(QStringLiteral("Mail"), QStringLiteral("S1"))->Items();
  items->Sort(QStringLiteral("ReceivedTime"), true);
  auto odd = items->Item(2);
  EXPECT_EQ(ErrorOf([&] { odd->Subject(); }), QStringLiteral("item 2 of Mail is not a mail message"));
  EXPECT_EQ(ErrorOf([&] { odd->Email1Address(); }), QStringLiteral("item 2 of Mail is not a contact"));
  EXPECT_EQ(items->Item(1)->EntryID(), QStringLiteral("m3"));
  EXPECT_EQ(items->Item(3)->EntryID(), QStringLiteral("m1"));
}

// AddStore without an id still gives the store one that "store:late" finds.
TEST_F(MemoryStoreHooks, ChangesAfterStartAreSeen) {
  store_.AddStore(QStringLiteral("Late"));
  EXPECT_EQ(ns_->Folders()->Count(), 2);
  EXPECT_EQ(ns_->GetFolderFromID(QStringLiteral("Late"), QStringLiteral("store:late"))->Name(),
            QStringLiteral("Late"));  // store ids match without regard to letter case
}

}  // namespace
}  // namespace feedwell::mailstore
