/*
 * Builds a one-account IMAP store, lists its folders through FolderTree, which makes it sign in,
 * and then logs off.
 */
#include "collection/AccountCheck.h"

#include "collection/FolderTree.h"
#include "collection/StoreProfile.h"
#include "mailstore/imap/ImapStore.h"
#include "mailstore/imap/Passwords.h"

namespace feedwell {

int CountAccountFolders(const Home& home, const ProfileStore& account,
                        const std::optional<QString>& password) {
  mailstore::imap::ImapStoreOptions options;
  // A check reads no message, so it needs no cache and leaves none behind.
  mailstore::imap::PasswordLookup lookup = mailstore::imap::LookUpPassword;
  // The given password answers every lookup, in place of LookUpPassword.
  if (password) lookup = [password](const mailstore::imap::ImapAccount&) { return *password; };
  options.signIn = mailstore::oauth::MakeSignInSelection(OAuthOptionsOf(home, {account}), lookup);
  const std::unique_ptr<mailstore::Application> store =
      mailstore::imap::MakeImapStore({AccountOf(account)}, std::move(options));
  FolderTree tree;
  tree.Build(*store);
  // Any skipped folder fails the check, with the first one's description as the error.
  if (!tree.Skipped().isEmpty()) throw Error(tree.Skipped().first().Describe());
  // One node is subtracted, as the count leaves out the account's top folder.
  const int folders = tree.NodeCount() - 1;
  const std::unique_ptr<mailstore::Namespace> ns = store->GetNamespace(QStringLiteral("MAPI"));
  // Logs off before returning; the store itself is destroyed when it goes out of scope.
  ns->Logoff();
  return folders;
}

}  // namespace feedwell
