// Tokens, word links and the lists that hold them.
//
// Every list entry, every child (through its parent) and every link slot holds one reference. A chain is as long as
// the utterance, so releases walk it in a loop.
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/base/fatal.h"
#include "search/lvcsr/search.h"

namespace vrn {

// A token is followed by its word links.
uint64_t zarn_search_token_size(const zarn_search& search) {
  // lvcsrMakeToken zeroes this many bytes of a pool block, so the blocks must be at least as long:
  // 2 links with 8-byte pointers put 16 bytes behind the token itself.
  return sizeof(zarn_token) + search.links_per_token * sizeof(zarn_wordlink*);
}

static void freeLink(zarn_search& search, zarn_wordlink* link) {
  if (search.linkPool) {
    search.linkPool->release(link);
  } else {
    heapFree(link);
  }
}

static void releaseLinkChain(zarn_search& search, zarn_wordlink* link) {
  // Each freed link gives up its hold on the one before it; the walk stops at the first link that
  // something else still holds.
  while (link && --link->references <= 0) {
    zarn_wordlink* const previous = link->previous;
    freeLink(search, link);
    link = previous;
  }
}

void zarn_search_release_links(zarn_search& search, zarn_wordlink** slots) {
  // Slots fill from the front, so the first empty one ends the list.
  for (uint64_t i = 0; i < search.links_per_token && slots[i]; ++i) {
    releaseLinkChain(search, slots[i]);
    slots[i] = nullptr;
  }
}

// `destination` must hold no links yet, since what it had is overwritten without being released.
// The empty slots are copied too, which keeps the end of the list marked.
void zarn_search_copy_links(zarn_search& search, zarn_wordlink** destination, zarn_wordlink* const* source) {
  for (uint64_t i = 0; i < search.links_per_token && source[i]; ++i) ++source[i]->references;
  std::copy_n(source, search.links_per_token, destination);
}

zarn_wordlink* lvcsrAllocLink(zarn_search& search) {
  auto* link =
      static_cast<zarn_wordlink*>(search.linkPool ? search.linkPool->alloc() : heapMalloc(sizeof(zarn_wordlink)));
  if (!link) GS_Fatal("The word-link pool is exhausted.");
  *link = {};
  return link;
}

// The new link starts without references: whoever puts it in a slot has to count it. `total` and
// `lmSum` run on from `previous`, which gains one reference from the new link.
zarn_wordlink* zarn_wordlink_new(zarn_wordlink* previous, zarn_search& search, uint32_t state, const zarn_token& token,
                                 float increment, float lm) {
  zarn_wordlink* const link = lvcsrAllocLink(search);
  link->state = state;
  link->lmSum = lm;
  link->previous = previous;
  if (previous) {
    link->total = previous->total;
    link->lmSum += previous->lmSum;
    ++previous->references;
  }
  if (search.otf_floor != 0) {
    // The floor is added as a probability, so a very low score levels off: ratio 1, `lm` -10 and
    // floor 0.001 give about -3, not -10.
    link->total += std::log10(std::pow(10.0F, search.otf_ratio * lm) + search.otf_floor) + increment;
  } else {
    link->total += search.otf_ratio * lm * search.lmw + increment;
  }
  link->arc = token.arc;
  // A negative frame count would wrap to a huge unsigned number.
  link->frame = static_cast<uint32_t>(std::max(search.nframes, 0));
  return link;
}

void zarn_token_release(zarn_search& search, zarn_token* token) {
  while (token && --token->references <= 0) {
    // The parent is read and the links are released while the token's memory is still its own; the
    // loop then drops the reference this token had on its parent.
    zarn_token* const parent = token->parent;
    if (search.links_per_token) zarn_search_release_links(search, token->links());
    search.tokenPool->release(token);
    token = parent;
  }
}

Owned<zarn_token_list> zarn_token_list_new(uint64_t capacity) {
  auto list = makeOwned<zarn_token_list>();
  list->entries.assign(capacity, nullptr);
  return list;
}

Owned<zarn_token_list> zarn_token_list_new_fixed(uint64_t bytes) {
  auto list = makeOwned<zarn_token_list>();
  list->entries.resize(bytes / 8);  // Unwritten: the pages are touched as the list fills.
  list->fixed = true;
  return list;
}

// Lists made for a size in bytes are the same as those made for a capacity.
Owned<zarn_token_list> zarn_token_list_from_bytes(uint64_t bytes) { return zarn_token_list_new(bytes / 8); }
Owned<zarn_token_list> zarn_token_list_fixed_from_bytes(uint64_t bytes) { return zarn_token_list_new_fixed(bytes); }

// Room for one more entry; false for a full fixed list.
static bool makeRoom(zarn_token_list& list) {
  if (list.count < list.capacity()) return true;
  if (list.fixed) return false;
  // The + 1 lets an empty list grow: 0 becomes 1, and 100 becomes 126.
  list.entries.resize(static_cast<uint64_t>(static_cast<double>(list.capacity() + 1) * 1.25));
  return true;
}

int64_t zarn_token_list_add(zarn_search& /*search*/, zarn_token_list& list, zarn_token* token) {
  if (!makeRoom(list)) return -1;
  ++token->references;
  list.entries[list.count] = token;
  return static_cast<int64_t>(list.count++);
}

int zarn_token_list_push(zarn_token_list& list, zarn_token* token) {
  if (!makeRoom(list)) return 0;
  ++token->references;
  list.entries[list.count++] = token;
  return 1;
}

int zarn_token_list_push_all(zarn_token_list& list, const zarn_token_list& source) {
  // Stops at the first token that finds no room; those before it stay in `list` with their
  // references.
  for (zarn_token* token : source.tokens()) {
    if (!zarn_token_list_push(list, token)) return 0;
  }
  return 1;
}

void zarn_token_list_clear(zarn_search& search, zarn_token_list& list) {
  // A long list holds tokens from all over the pool: each is fetched a few releases before it is needed.
  constexpr uint64_t kAhead = 8;
  for (uint64_t i = 0; i < list.count; ++i) {
    if (i + kAhead < list.count) __builtin_prefetch(list.entries[i + kAhead], 1);
    zarn_token_release(search, list.entries[i]);
  }
  list.count = 0;
}

// Works from the back and lowers `count` before each release, so the list never shows an entry
// already let go.
void zarn_token_list_drain(zarn_search& search, zarn_token_list& list) {
  while (list.count > 0) zarn_token_release(search, list.entries[--list.count]);
}

void zarn_token_list_free(zarn_search& search, Owned<zarn_token_list>& list) {
  if (!list) return;
  zarn_token_list_clear(search, *list);
  list.reset();
}

void zarn_token_list_drain_free(zarn_search& search, Owned<zarn_token_list>& list) {
  if (!list) return;
  zarn_token_list_drain(search, *list);
  list.reset();
}

void zarn_reverse_pointers(zarn_token_list& list) {
  std::reverse(list.entries.begin(), list.entries.begin() + static_cast<ptrdiff_t>(list.count));
}

void zarn_token_list_resize(zarn_token_list& list, uint64_t capacity) {
  list.entries.resize(capacity);
  list.count = std::min(list.count, capacity);
}

std::optional<Vector<Owned<zarn_token_list>>> zarn_token_list_split(zarn_token_list& list, uint64_t parts) {
  if (parts == 0 || list.count / parts < 10) return std::nullopt;
  Vector<Owned<zarn_token_list>> result;
  const uint64_t size = list.count / parts;
  // The remainder stays with the list: 47 entries in 4 parts make three pieces of 11, and the list
  // keeps the first 14.
  const uint64_t first = list.count - size * (parts - 1);
  for (uint64_t part = 1; part < parts; ++part) {
    auto piece = zarn_token_list_new(size);
    // The pointers move together with their references, so no count changes; cutting the list
    // below gives up its claim to them.
    std::copy_n(list.entries.begin() + static_cast<ptrdiff_t>(first + (part - 1) * size), size, piece->entries.begin());
    piece->count = size;
    piece->fixed = list.fixed;
    result.push_back(std::move(piece));
  }
  list.entries.resize(first);
  list.count = first;
  return result;
}

void zarn_token_list_append(zarn_search& search, zarn_token_list& target, zarn_token_list& source) {
  uint64_t taken = source.count;
  if (target.count + source.count > target.capacity()) {
    if (target.fixed) {
      // A fixed target with 10 places and 8 in use accepts 2 of 5; the other 3 are released below,
      // since `source` is emptied either way.
      taken = target.capacity() - target.count;
    } else {
      target.entries.resize(target.count + source.count);
    }
  }
  std::copy_n(source.entries.begin(), taken, target.entries.begin() + static_cast<ptrdiff_t>(target.count));
  target.count += taken;
  for (uint64_t i = taken; i < source.count; ++i) zarn_token_release(search, source.entries[i]);
  source.count = 0;
}

// Grows `target` even when it is fixed, and leaves its capacity equal to its count. References
// move with the pointers.
void zarn_token_list_append_grow(zarn_token_list& target, zarn_token_list& source) {
  const uint64_t total = target.count + source.count;
  if (total > target.capacity()) target.entries.resize(total);
  std::copy_n(source.entries.begin(), source.count, target.entries.begin() + static_cast<ptrdiff_t>(target.count));
  target.count = total;
  target.entries.resize(total);
  source.count = 0;
}

// Both inputs must be sorted best first, and `target` must be neither of them, as it is cleared
// before they are read.
void zarn_token_list_merge(zarn_search& search, zarn_token_list& target, zarn_token_list& a, zarn_token_list& b) {
  zarn_token_list_clear(search, target);  // Its old entries hold references too.
  const uint64_t total = a.count + b.count;
  if (target.capacity() < total) target.entries.resize(total);
  uint64_t i = 0;
  uint64_t j = 0;
  uint64_t out = 0;
  while (i < a.count || j < b.count) {
    // Equal scores take `a` first: {-1, -4} and {-1, -2} give a's -1, b's -1, -2, -4. The test on
    // `j` comes first so that a used-up `b` is not read.
    const bool fromA = j == b.count || (i < a.count && a.entries[i]->score >= b.entries[j]->score);
    target.entries[out++] = fromA ? a.entries[i++] : b.entries[j++];
  }
  target.count = total;
  a.count = 0;
  b.count = 0;
}

}  // namespace vrn
