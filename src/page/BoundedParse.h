#pragma once

#include <gumbo.h>

#include <QByteArray>
#include <cstddef>
#include <memory>

namespace feedwell {

// A gumbo parse whose memory has a ceiling. Every allocation of the parser comes from an arena
// that is released whole with the document (gumbo's own recursive free would also run out of stack
// on a deep tree). gumbo cannot fail an allocation, so a parse that would go past `budgetBytes`
// is abandoned (see BoundedParse.cpp) and output() is nullptr: the caller then parses something
// simpler. Without a ceiling, tens of megabytes of "<p>" take gigabytes, and misnested formatting
// elements that the parser reopens in every paragraph grow the tree with the square of the input.
class BoundedDocument {
 public:
  BoundedDocument(QByteArray html, size_t budgetBytes);
  ~BoundedDocument();
  BoundedDocument(const BoundedDocument&) = delete;
  BoundedDocument& operator=(const BoundedDocument&) = delete;

  const GumboOutput* output() const { return output_; }
  // Bytes the parser took from the arena, freed or not.
  size_t allocatedBytes() const;

  struct Arena;

 private:
  QByteArray html_;  // the tree points into it
  std::unique_ptr<Arena> arena_;
  GumboOutput* output_ = nullptr;
};

}  // namespace feedwell
