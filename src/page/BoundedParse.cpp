#include "page/BoundedParse.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <utility>

namespace feedwell {

// Memory in blocks that are only ever freed together. The parser's own frees are ignored: what
// it allocates in all is what the budget bounds.
struct BoundedDocument::Arena {
  static constexpr size_t kBlockBytes = 1 << 20;
  static constexpr size_t kAlignment = alignof(std::max_align_t);

  struct Block {
    Block* previous;
  };

  explicit Arena(size_t budget) : budget(budget) {}
  ~Arena() {
    while (last) {
      Block* previous = last->previous;
      std::free(last);
      last = previous;
    }
  }

  // nullptr when the budget is spent or the system has no memory left.
  void* Allocate(size_t size) {
    size = (size + kAlignment - 1) / kAlignment * kAlignment;
    if (size > left) {
      const size_t blockBytes = std::max(size, kBlockBytes);
      if (used + blockBytes > budget) return nullptr;
      void* raw = std::malloc(kHeader + blockBytes);
      if (!raw) return nullptr;
      auto* block = static_cast<Block*>(raw);
      block->previous = last;
      last = block;
      next = static_cast<char*>(raw) + kHeader;
      left = blockBytes;
      used += blockBytes;
    }
    void* memory = next;
    next += size;
    left -= size;
    allocated += size;
    return memory;
  }

  static constexpr size_t kHeader = (sizeof(Block) + kAlignment - 1) / kAlignment * kAlignment;
  const size_t budget;
  size_t used = 0;
  size_t allocated = 0;
  Block* last = nullptr;
  char* next = nullptr;
  size_t left = 0;
  std::jmp_buf overBudget;
};

namespace {

void* ArenaAllocate(void* userdata, size_t size) {
  auto* arena = static_cast<BoundedDocument::Arena*>(userdata);
  void* memory = arena->Allocate(size);
  // gumbo has no way to report a failed allocation. It is plain C that holds nothing but arena
  // memory, so leaving it by longjmp skips no destructor and leaks nothing: the arena goes whole.
  if (!memory) std::longjmp(arena->overBudget, 1);
  return memory;
}

void ArenaFree(void*, void*) {}

// Kept apart so that no object with a destructor lives in the frame that setjmp marks.
GumboOutput* ParseInArena(BoundedDocument::Arena* arena, const GumboOptions* options, const char* data,
                          size_t size) {
  if (setjmp(arena->overBudget) != 0) return nullptr;
  return gumbo_parse_with_options(options, data, size);
}

}  // namespace

BoundedDocument::BoundedDocument(QByteArray html, size_t budgetBytes)
    : html_(std::move(html)), arena_(std::make_unique<Arena>(budgetBytes)) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = ArenaAllocate;
  options.deallocator = ArenaFree;
  options.userdata = arena_.get();
  // Recording parse errors copies the stack of open elements for each one; nothing reads them.
  options.max_errors = 0;
  output_ = ParseInArena(arena_.get(), &options, html_.constData(), static_cast<size_t>(html_.size()));
}

BoundedDocument::~BoundedDocument() = default;

size_t BoundedDocument::allocatedBytes() const {
  return arena_->allocated;
}

}  // namespace feedwell
