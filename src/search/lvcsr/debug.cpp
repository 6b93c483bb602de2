// Checks and prints for finding faults in a search: its token counts, a hash of its scores, and its paths as text.
// Nothing in the search calls them.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/util/trim.h"
#include "search/lvcsr/debug.h"
#include "search/lvcsr/steps.h"
#include "search/lvcsr/support/graph_routines.h"
#include "speech/names.h"

namespace vrn {
namespace {

// The containers whose entries hold references, in the order the checks report them.
enum class HolderKind : uint8_t { Active, Next, Queue, Backup };
struct Holder {
  const zarn_token_list* list;
  HolderKind kind;
};

std::array<Holder, 4> holdersOf(const zarn_search& search) {
  return {{{search.active.get(), HolderKind::Active},
           {search.next.get(), HolderKind::Next},
           {search.queue.get(), HolderKind::Queue},
           {search.backup.get(), HolderKind::Backup}}};
}

void printLeak(HolderKind kind, uint64_t position) {
  switch (kind) {
    case HolderKind::Active:
      printOut("active list leak:  %" PRIu64 ".\n", position);
      break;
    case HolderKind::Next:
      printOut("next list leak: %" PRIu64 ".\n", position);
      break;
    case HolderKind::Queue:
      printOut("queue leak: %" PRIu64 ".\n", position);
      break;
    case HolderKind::Backup:
      printOut("backup leak: %" PRIu64 ".\n", position);
      break;
  }
}

// Tokens are known by the low 32 bits of their address, which is unique enough for a check.
uint32_t keyOf(const zarn_token* token) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(token)); }

// Every token that the containers reach, once, with the references that are still to be accounted for.
class TokenCensus {
 public:
  explicit TokenCensus(const zarn_search& search) : search_(search) {
    for (const Holder& holder : holdersOf(search)) {
      if (!holder.list) continue;
      for (const zarn_token* entry : holder.list->tokens()) {
        for (const zarn_token* t = entry; t && record(t); t = t->parent) {
        }
      }
    }
  }

  uint64_t recorded() const { return tokens_.size(); }

  // Each holder and each child accounts for one reference; a token whose references are all accounted for lets go of
  // its parent. What is left is held from outside the containers, or leaks.
  uint64_t account() {
    for (const Holder& holder : holdersOf(search_)) {
      if (!holder.list) continue;
      for (const zarn_token* entry : holder.list->tokens()) {
        for (const zarn_token* t = entry; t;) {
          size_t slot = 0;
          const uint32_t at = map_.find(keyOf(t), slot);
          if (at == i32hash::kNone) break;
          if (--left_[at] > 0) break;
          map_.erase(slot);
          --live_;
          t = t->parent;
        }
      }
    }
    return live_;
  }

  // The tokens left over that no other leftover token descends from, with where the containers hold them.
  void reportCauses() const {
    Vector<uint8_t> ancestor(tokens_.size(), 0);
    for (size_t i = 0; i < tokens_.size(); ++i) {
      if (!isLeft(i)) continue;
      // The leftover ancestors; above one that is marked already, all are.
      for (const zarn_token* t = tokens_[i]->parent; t; t = t->parent) {
        const std::optional<size_t> at = leftIndexOf(t);
        if (!at) continue;
        if (ancestor[*at]) break;
        ancestor[*at] = 1;
      }
    }
    for (size_t i = 0; i < tokens_.size(); ++i) {
      if (!isLeft(i) || ancestor[i]) continue;
      printOut("causal: %u %p\n", keyOf(tokens_[i]), static_cast<const void*>(tokens_[i]));
      printHolders(search_, keyOf(tokens_[i]));
    }
  }

  static void printHolders(const zarn_search& search, uint32_t key) {
    for (const Holder& holder : holdersOf(search)) {
      if (!holder.list) continue;
      for (uint64_t i = 0; i < holder.list->count; ++i) {
        if (keyOf(holder.list->entries[i]) == key) printLeak(holder.kind, i);
      }
    }
  }

 private:
  // False when the token was met before, so that the walk up from it is done.
  bool record(const zarn_token* t) {
    size_t slot = 0;
    if (map_.find(keyOf(t), slot) != i32hash::kNone) return false;
    (void)map_.insert(keyOf(t), static_cast<uint32_t>(tokens_.size()), slot);
    tokens_.push_back(t);
    left_.push_back(t->references);
    ++live_;
    return true;
  }

  // Where a token that is still left over was recorded.
  std::optional<size_t> leftIndexOf(const zarn_token* t) const {
    size_t slot = 0;
    const uint32_t at = map_.find(keyOf(t), slot);
    return at == i32hash::kNone ? std::nullopt : std::optional<size_t>(at);
  }

  bool isLeft(size_t i) const { return leftIndexOf(tokens_[i]).has_value(); }

  const zarn_search& search_;
  i32hash map_{128};  // Key to index.
  Vector<const zarn_token*> tokens_;
  Vector<int32_t> left_;
  uint64_t live_ = 0;
};

bool isPrintedWord(const char* text) {
  return text && std::string_view(text) != kEpsilonText && std::string_view(text) != "<wp>";
}

String reversedWords(const char* text) {
  String words(text ? text : "");
  zarn_reverse_words(words.data());
  return words;
}

}  // namespace

uint64_t zarn_search_fingerprint(const zarn_search& search) {
  uint64_t h = 0;
  for (const zarn_token* token : search.active->tokens()) {
    uint32_t bits = 0;
    std::memcpy(&bits, &token->score, sizeof bits);
    for (int i = 0; i < 4; ++i) {
      h = (h + ((bits >> (8 * i)) & 0xFF)) * 1025;
      h ^= h >> 6;
    }
    h *= 9;
    h ^= h >> 11;
    h *= 32769;
  }
  return h;
}

uint64_t zarn_search_vcheck(const zarn_search& search) {
  TokenCensus census(search);
  printOut("vcheck: %" PRIu64 "/%" PRIu64, search.tokenPool->used(), census.recorded());
  const uint64_t left = census.account();
  printOut(":%" PRIu64 "\n", left);
  if (left > 0) census.reportCauses();
  flushOut();
  return left;
}

void zarn_search_find_leak(const zarn_search& search, uint32_t key) {
  TokenCensus::printHolders(search, key);
  flushOut();
}

void zarn_search_release_all_and_exit(zarn_search& search) {
  for (zarn_token_list* list : {search.active.get(), search.next.get(), search.queue.get(), search.backup.get()}) {
    if (list) zarn_token_list_clear(search, *list);
  }
  std::exit(0);
}

ZarnStatus writeTraceText(const zarn_search& search, uint64_t index, char* buffer, size_t size) {
  if (!buffer || size == 0) return ZarnStatus(zarnError(ZarnKind::OutOfMemory), "LVCSR search: no room for the trace");
  if (index >= search.active->count) {
    return ZarnStatus::describe(zarnError(ZarnKind::BadParameters), "LVCSR search",
                                "no token %" PRIu64 " among %" PRIu64, index, search.active->count);
  }
  const zarn_trans& graph = *search.graph;
  String text;
  const zarn_token* newer = nullptr;
  int line = 0;
  for (const zarn_token* t = search.active->entries[index]; t; newer = t, t = t->parent, ++line) {
    const float step = newer ? newer->score - t->score : t->score;
    appendFormat(text, "\n%5.4f %s %s %d %" PRIu32 " %" PRIu32, static_cast<double>(step),
                 reversedWords(zarn_arc_olabel_text(graph, t->arc)).c_str(),
                 reversedWords(zarn_arc_ilabel_text(graph, t->arc)).c_str(), line, t->arc,
                 zarn_arc_next_state(graph, t->arc));
  }
  if (text.size() >= size) {
    return ZarnStatus::describe(zarnError(ZarnKind::OutOfMemory), "LVCSR search",
                                "a trace of %zu bytes for a buffer of %zu", text.size() + 1, size);
  }
  if (!search.show_silence) text = zarn_replace_all(text, ".pau", "");
  text = zarn_replace_all(text, kEpsilonText.data(), "");
  const char* trimmed = zarn_trim(text.data());
  std::memmove(buffer, trimmed, std::strlen(trimmed) + 1);
  zarn_reverse_words(buffer);
  return {};
}

ZarnCode zarn_search_trace_text(const zarn_search& search, uint64_t index, char* buffer, size_t size) {
  return zarnCode(writeTraceText(search, index, buffer, size));
}

void zarn_print_path(const zarn_trans& graph, const zarn_token& token) {
  String text = "[[";
  for (const zarn_token* t = &token; t; t = t->parent) {
    // A run of tokens on one arc is one visit: the model's self-loop. An arc entered again is another word.
    if (t->parent && t->parent->arc == t->arc && t->duration > 1) continue;
    const char* word = zarn_arc_olabel_text(graph, t->arc);
    if (isPrintedWord(word)) appendFormat(text, " %s", word);
  }
  text += " ]]\n";
  consoleWrite(Console::Out, text);
}

void zarn_print_wordlinks(const zarn_trans& graph, const zarn_token& token) {
  String text = "<<";
  for (const zarn_wordlink* link = token.links()[0]; link; link = link->previous) {
    // A rebased link repeats the one before it; a word said twice through one arc is two links of its own.
    if (link->rebased) continue;
    const char* word = zarn_arc_olabel_text(graph, link->arc);
    if (word && std::string_view(word) != kEpsilonText) appendFormat(text, " %s", word);
  }
  text += " >>\n";
  consoleWrite(Console::Out, text);
}

void zarn_names_print_contexts(const Names& names) {
  const auto phones = phonesOf(names);
  const size_t count = phones.size() - std::min<size_t>(phones.size(), names.extraOutputCount);
  const auto shown = [&](size_t phone) {
    const std::string_view name = namesPhoneName(names, phone);
    return String(name == kSilencePhoneName ? kEpsilonText : name);
  };
  // A neighbour past the end of a phone's lists has no entry.
  const auto entry = [](std::span<const uint16_t> list, size_t at) { return at < list.size() ? list[at] : 0xFFFFU; };
  for (size_t i = 0; i < count; ++i) {
    const String centre = shown(i);
    for (size_t k = 0; k < count; ++k) {
      const String left = shown(k);
      for (size_t m = 0; m < count; ++m) {
        printOut("%u %u %u %3s %3s %3s\n", phones[i].midState, entry(beginStatesOf(phones[i]), k),
                 entry(endStatesOf(phones[i]), m), centre.c_str(), left.c_str(), shown(m).c_str());
      }
    }
  }
}

int zarn_ptr_in_list(const zarn_token_list& list, const void* pointer) {
  return std::ranges::find(list.tokens(), pointer) != list.tokens().end() ? 1 : 0;
}

int zarn_return_zero() { return 0; }

}  // namespace vrn
