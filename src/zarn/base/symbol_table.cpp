#include "zarn/base/symbol_table.h"

#include <algorithm>
#include <cstring>

#include "core/base/format.h"

namespace vrn {
namespace {

constexpr size_t kFirstBlock = 1 << 10;
constexpr size_t kLargestBlock = 1 << 16;

std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

// Begun as the empty table, so that the destructor gives back the blocks of texts if running out of memory ends the
// rest.
SymbolTable::SymbolTable(uint64_t expected) : SymbolTable(Empty{}) {
  index_.emplace(expected, KeyOwnership::Borrowed);
  add(kEpsilonText);
  add(kEpsilonLText);
}

SymbolTable::~SymbolTable() {
  index_.reset();
  for (char* block : blocks_) heapFree(block);
}

const char* SymbolTable::keep(std::string_view text) {
  if (text.size() + 1 > freeLeft_) {
    // Each block twice the one before, up to a limit; a text too long for that has a block of its own size.
    const size_t size =
        std::max(text.size() + 1, std::min(kLargestBlock, kFirstBlock << std::min<size_t>(blocks_.size(), 8)));
    // The list has room for the block before there is one, so that running out of memory loses none.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<size_t>(8, 2 * blocks_.capacity()));
    free_ = static_cast<char*>(heapMalloc(size));
    freeLeft_ = size;
    blocks_.push_back(free_);
  }
  char* copy = free_;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  free_ += text.size() + 1;
  freeLeft_ -= text.size() + 1;
  return copy;
}

void SymbolTable::append(std::string_view text) { strings_.push_back(keep(upToNul(text))); }

uint32_t SymbolTable::add(std::string_view text) {
  text = upToNul(text);
  if (const uint32_t found = search(text); found != kNoSymbol) return found;
  const auto id = static_cast<uint32_t>(count());
  append(text);
  if (index_) {
    // A text that the index could not take is no symbol, so that a later add does not give it a second id.
    try {
      index_->insert(strings_.back(), id);
    } catch (...) {
      strings_.pop_back();
      throw;
    }
  }
  return id;
}

uint32_t SymbolTable::find(std::string_view text) const {
  // No stored text holds a NUL, so a text that does is simply absent.
  return index_ ? static_cast<uint32_t>(index_->find(text)) : kNoSymbol;
}

uint32_t SymbolTable::search(std::string_view text) const {
  if (index_) return find(text);
  for (uint64_t id = count(); id-- > 0;) {
    if (text == strings_[id]) return static_cast<uint32_t>(id);
  }
  return kNoSymbol;
}

void SymbolTable::rename(uint32_t id, std::string_view text) {
  strings_[id] = keep(upToNul(text));
  if (index_ && !index_->lookup(strings_[id])) index_->insert(strings_[id], id);
}

void SymbolTable::buildIndex() {
  if (index_) return;
  index_.emplace(count(), KeyOwnership::Borrowed);
  for (uint64_t id = 0; id < count(); ++id) index_->insert(strings_[id], id);
}

void SymbolTable::updateDigest() {
  Sha1 hash = sha1New();
  for (const char* text : strings_) sha1Update(hash, text, std::strlen(text));
  digest_ = sha1Final(hash);
}

bool SymbolTable::hasDigest() const {
  return std::any_of(digest_.begin(), digest_.end(), [](uint8_t byte) { return byte != 0; });
}

void SymbolTable::forEach(FunctionRef<bool(uint32_t, const char*)> fn) const {
  for (uint64_t id = 0; id < count(); ++id) {
    if (fn(static_cast<uint32_t>(id), strings_[id])) return;
  }
}

RcPtr<SymbolTable> zarn_symtab_new(uint64_t expected) { return makeRc<SymbolTable>(expected); }

RcPtr<SymbolTable> zarn_symtab_new_reserved() {
  struct Family {
    char mark;
    int count;
  };
  constexpr Family kFamilies[] = {{'*', 14}, {'#', 256}, {'@', 240}};
  constexpr int kNumbers = 10000;
  constexpr uint64_t kExpected = 15768;

  RcPtr<SymbolTable> table = zarn_symtab_new(kExpected);
  char text[GS_SPFL];
  for (const Family& family : kFamilies) {
    for (int number = 0; number < family.count; ++number) table->add(GS_Spf(text, "\xCE\xB5%c%d", family.mark, number));
  }
  table->setNumericBase(static_cast<uint32_t>(table->count()));
  for (int number = 0; number < kNumbers; ++number) table->add(GS_Spf(text, "%d", number));
  return table;
}

bool zarn_symtab_equal(SymbolTable* a, SymbolTable* b) {
  if (a == b) return true;
  if (!a || !b || a->count() != b->count()) return false;
  for (SymbolTable* table : {a, b}) {
    if (!table->hasDigest()) table->updateDigest();
  }
  for (uint64_t id = 0; id < a->count(); ++id) {
    if (std::strcmp(a->text(static_cast<uint32_t>(id)), b->text(static_cast<uint32_t>(id))) != 0) return false;
  }
  return true;
}

bool zarn_symtab_merge(SymbolTable& destination, const SymbolTable& source, i32hash& map) {
  map = i32hash(source.count() + destination.count() + 1);
  bool moved = false;
  const uint64_t count = source.count();
  for (uint64_t id = 0; id < count; ++id) {
    const uint32_t target = destination.add(source.text(static_cast<uint32_t>(id)));
    size_t slot = 0;
    map.find(static_cast<uint32_t>(id), slot);
    map.insert(static_cast<uint32_t>(id), target, slot);
    moved = moved || target != id;
  }
  if (!moved && &destination != &source) destination.setDigest(source.digest());
  return moved;
}

bool zarn_symtab_is_special(std::string_view text) { return text.starts_with(kEpsilonText) || text.starts_with('!'); }

bool zarn_is_number_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace vrn
