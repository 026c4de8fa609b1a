#pragma once

#include <QByteArray>
#include <vector>

#include "mailstore/VCard.h"

// Thunderbird's address books: SQLite databases with a table properties(card, name, value) that
// holds each card as named values, the whole card as a vCard in "_vCard" among them.
namespace feedwell::mailstore {

// Photo files above this size are not read.
constexpr qint64 kLargestPhotoFile = 16LL * 1024 * 1024;

// Reads every card of the address book at `databasePath` without disturbing a Thunderbird that has
// it open (see AddressBook.cpp). A card's name and addresses come from its vCard where it has them,
// else from DisplayName (FirstName LastName), PrimaryEmail and SecondEmail; its photo is the file
// that PhotoName names in `photosDirectory`, else the vCard's. A PhotoName that would lead out of
// `photosDirectory` (a '/', "..", a symbolic link) is not followed; a photo URL is never fetched.
// Raises Error naming the file and the reason: locked by another program, damaged, not an address
// book.
std::vector<VCard> ReadAddressBook(const QByteArray& databasePath, const QByteArray& photosDirectory);

}  // namespace feedwell::mailstore
