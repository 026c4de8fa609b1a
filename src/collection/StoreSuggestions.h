#pragma once

#include <QVector>
#include <functional>
#include <vector>

#include "common/Home.h"
#include "mailstore/DetectedStores.h"
#include "settings/Settings.h"

namespace feedwell {

// One way of finding the local stores of this machine.
using StoreFinder = std::function<std::vector<mailstore::DetectedStore>(const mailstore::DetectionRoots&)>;

// Every finder, in the order their stores are offered: Maildir and vCard places, then Thunderbird
// profiles and mbox files and folders.
const std::vector<StoreFinder>& LocalStoreFinders();

// The local stores found on this machine that `profile` does not name yet (its folders taken
// relative to `home`), each folder once, in the finders' order.
std::vector<mailstore::DetectedStore> SuggestLocalStores(
    const Home& home, const mailstore::DetectionRoots& roots, const QVector<ProfileStore>& profile,
    const std::vector<StoreFinder>& finders = LocalStoreFinders());

}  // namespace feedwell
