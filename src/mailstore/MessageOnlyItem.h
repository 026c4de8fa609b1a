#pragma once

#include <QString>

#include "common/Error.h"
#include "mailstore/MailStore.h"

namespace feedwell::mailstore {

// An item of a store that holds mail only (an mbox file, an online account): every contact
// property raises "item N of FOLDER is not a contact".
class MessageOnlyItem : public StoreItem {
 public:
  MessageOnlyItem(int position, QString folderName)
      : position_(position), folderName_(std::move(folderName)) {}

  QString FullName() override { NotAContact(); }
  QString Email1Address() override { NotAContact(); }
  QString Email2Address() override { NotAContact(); }
  QString Email3Address() override { NotAContact(); }
  void SaveBusinessCardImage(const QString&) override { NotAContact(); }
  QByteArray CardDigest() override { NotAContact(); }

 private:
  [[noreturn]] void NotAContact() const {
    throw Error(QStringLiteral("item %1 of %2 is not a contact").arg(position_).arg(folderName_));
  }

  int position_;
  QString folderName_;
};

}  // namespace feedwell::mailstore
