// Symbol tables: the label texts of transducers, each with a dense 32-bit id. Arcs hold ids; texts are looked up only
// while a transducer is built, printed or converted.
//
// Every table made new begins with "ε" (id 0, the empty label) and "εL" (id 1). Texts never move once added, so a
// caller may keep the address that text() gives for as long as it holds the table. Tables are shared by reference
// count; a new one belongs to whoever holds it first.
//
// A table carries the SHA-1 digest of its texts in id order, joined without separators. It is all zero until it is
// computed (by writing, by updateDigest, or by a comparison that needs it), and an add does not refresh it: stored
// transducers keep it, and callers decide by it when to rebuild what they made from a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/function_ref.h"
#include "core/base/memory.h"
#include "core/base/rc.h"
#include "core/collections/byte_hash.h"
#include "core/collections/int_hash.h"
#include "core/util/sha1.h"

namespace vrn {

inline constexpr uint32_t kNoSymbol = 0xFFFFFFFF;
inline constexpr std::string_view kEpsilonText = "\xCE\xB5";    // ε
inline constexpr std::string_view kEpsilonLText = "\xCE\xB5L";  // εL

// The empty label, "ε" and nothing else.
inline bool isEpsilonLabel(std::string_view text) { return text == kEpsilonText; }
// "ε" or a tag that reads nothing, such as "εh" and a number.
inline bool beginsWithEpsilon(std::string_view text) { return text.starts_with(kEpsilonText); }

class SymbolTable {
 public:
  static constexpr const char* kRcName = "zarn_symtab";

  // With the two reserved symbols, and an index sized for `expected` symbols.
  explicit SymbolTable(uint64_t expected);

  // Empty, and without an index: for readers, which fill it.
  struct Empty {};
  explicit SymbolTable(Empty) {}

  ~SymbolTable();
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  // The text's id, appending a copy when it is new. Without an index, the texts are searched from the highest id
  // down. A text ends at its first NUL.
  uint32_t add(std::string_view text);

  // The id, or kNoSymbol for an absent text (one holding a NUL among them) and for any text of a table without index.
  uint32_t find(std::string_view text) const;
  // The same, but a table without index (as a stored record gives one) is searched from the highest id down.
  uint32_t search(std::string_view text) const;

  // `id` must be below count().
  const char* text(uint32_t id) const { return strings_[id]; }
  uint64_t count() const { return strings_.size(); }

  // Gives the symbol a new text, which the table keeps. The old text stays, and still finds the id; the new one finds
  // it too unless another symbol already has that text.
  void rename(uint32_t id, std::string_view text);

  bool hasIndex() const { return index_.has_value(); }
  // Makes the index if there is none; of equal texts the highest id is found.
  void buildIndex();
  void dropIndex() { index_.reset(); }

  uint32_t numericBase() const { return numericBase_; }
  void setNumericBase(uint32_t base) { numericBase_ = base; }

  const Sha1Digest& digest() const { return digest_; }
  void setDigest(const Sha1Digest& digest) { digest_ = digest; }
  void updateDigest();
  bool hasDigest() const;

  // Calls fn(id, text) in id order until it answers true.
  void forEach(FunctionRef<bool(uint32_t id, const char* text)> fn) const;

  // The sizes by which memory limits are checked: 64 bytes, 8 a symbol and the index.
  uint64_t memorySize() const { return 64 + 8 * count() + (index_ ? index_->memorySize() : 0); }
  // The bytes of the texts that the index holds, without terminators; 0 without an index.
  uint64_t textBytes() const { return index_ ? index_->keyBytes() : 0; }

  // For readers: appends without looking for the text, or points at texts that belong to someone else and outlive
  // the table.
  void append(std::string_view text);
  void appendBorrowed(const char* text) { strings_.push_back(text); }
  // Holds the owner of borrowed texts for as long as the table lives.
  void keepAlive(RcPtr<void> owner) { owner_ = std::move(owner); }

 private:
  // Texts are copied into blocks that are never moved or freed before the table.
  const char* keep(std::string_view text);

  Vector<const char*> strings_;
  std::optional<uhash> index_;  // Its keys are the texts themselves.
  Vector<char*> blocks_;
  char* free_ = nullptr;
  size_t freeLeft_ = 0;
  uint32_t numericBase_ = 0;
  Sha1Digest digest_{};
  RcPtr<void> owner_;
};

using zarn_symtab = SymbolTable;

RcPtr<SymbolTable> zarn_symtab_new(uint64_t expected);

// "ε", "εL", "ε*0" to "ε*13", "ε#0" to "ε#255", "ε@0" to "ε@239", then the numbers 0 to 9999 from id 512 on.
RcPtr<SymbolTable> zarn_symtab_new_reserved();

// The same object, or the same texts in the same order. Fills the digest of either table that has none.
bool zarn_symtab_equal(SymbolTable* a, SymbolTable* b);

// Adds the source's texts to the destination in id order, and maps each source id to its destination id. True when
// some id differs. When none does and the tables are two, the destination takes the source's digest.
bool zarn_symtab_merge(SymbolTable& destination, const SymbolTable& source, i32hash& map);

// A text that begins with "ε" or "!": a label that a search treats apart.
bool zarn_symtab_is_special(std::string_view text);
// Only decimal digits; the empty text too.
bool zarn_is_number_text(std::string_view text);

}  // namespace vrn
