#pragma once

#include <QVector>
#include <memory>

#include "common/Home.h"
#include "mailstore/LocalStore.h"
#include "mailstore/MailStore.h"
#include "mailstore/imap/ImapAccount.h"
#include "mailstore/oauth/OAuthSignIn.h"
#include "settings/Settings.h"

namespace feedwell {

// The mail store of the home's profile: the stores listed in the settings file (local folders and
// online accounts, in profile order), else <home>/Mail and <home>/Contacts where they exist. The
// profile is read when the store is first used; nothing connects before a folder of an online
// account is asked for. The index of its mbox files is kept beside the table file.
std::unique_ptr<mailstore::Application> OpenProfileStore(const Home& home);

// The store of these profile entries, as OpenProfileStore makes it. Raises Error when an online
// account's address cannot be read.
std::unique_ptr<mailstore::Application> OpenStores(const Home& home, const QVector<ProfileStore>& stores);

// The profile's stores, or the home's Mail and Contacts folders when it names none.
QVector<ProfileStore> ProfileStores(const Home& home);

// A local store folder as the profile names it: the path relative to the home when it lies inside
// it (so that a home can be moved with its settings), else absolute. Raises Error naming the folder
// when it does not exist, is no folder, cannot be read, or holds neither a Maildir folder nor .vcf
// contacts.
mailstore::StoreRoot CheckedStoreRoot(const Home& home, const QString& folder);

// Whether a profile entry is an online account (an imaps:// or imap:// address).
bool IsOnlineAccount(const ProfileStore& store);

// The online account of a profile entry, with its options. Raises Error naming the address.
mailstore::imap::ImapAccount AccountOf(const ProfileStore& store);

// How the accounts of these entries sign in with OAuth2: their settings, and the refresh tokens
// kept in the keyring or, where none answers, in the home.
mailstore::oauth::OAuthOptions OAuthOptionsOf(const Home& home, const QVector<ProfileStore>& stores);

// The online account entry that `name` names: its USER@HOST, or its address. Raises Error listing
// the accounts when none or several match.
ProfileStore FindOnlineAccount(const QVector<ProfileStore>& stores, const QString& name);

}  // namespace feedwell
