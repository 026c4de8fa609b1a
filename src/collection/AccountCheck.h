#pragma once

#include <QString>
#include <optional>

#include "common/Home.h"
#include "settings/Settings.h"

namespace feedwell {

// Connects to an online account of the profile, signs in and counts its folders (the account's
// top folder not included): what "Test" in the window and `feedwell login` do before they keep a
// password. With `password` given, that password is used instead of the account's own source.
// Raises Error with the reason in words (host not found, TLS, refused sign-in with the server's
// text, …); nothing is kept.
int CountAccountFolders(const Home& home, const ProfileStore& account,
                        const std::optional<QString>& password = std::nullopt);

}  // namespace feedwell
