// A walk over the arcs that leave or enter one state of a transducer.
//
// The walk is a small value that each kind fills with its own position and a table of five operations, so that no walk
// allocates. It can be moved but not copied, and it closes itself when it goes out of scope.
#pragma once

#include <cstdint>
#include <iterator>
#include <utility>

namespace vrn {

class zarn_trans;
class ArcIter;

struct ArcIterOps {
  bool (*done)(const ArcIter& walk);
  void (*next)(ArcIter& walk);
  uint32_t (*value)(const ArcIter& walk);  // The arc id at the position.
  uint32_t (*count)(const ArcIter& walk);  // Arcs left, the one at the position included.
  void (*close)(ArcIter& walk);            // Frees what the kind holds for the walk; may be null.
};

class ArcIter {
 public:
  // The kind's position: three words whose meaning the kind's operations alone know.
  struct Position {
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t c = 0;
  };

  // A walk without arcs.
  ArcIter() = default;
  ArcIter(const ArcIterOps& ops, const zarn_trans& trans, Position position)
      : ops_(&ops), trans_(&trans), position_(position) {}
  ArcIter(ArcIter&& other) noexcept
      : ops_(std::exchange(other.ops_, &kEmptyOps)), trans_(other.trans_), position_(other.position_) {}
  ArcIter& operator=(ArcIter&& other) noexcept {
    if (this != &other) {
      close();
      ops_ = std::exchange(other.ops_, &kEmptyOps);
      trans_ = other.trans_;
      position_ = other.position_;
    }
    return *this;
  }
  ArcIter(const ArcIter&) = delete;
  ArcIter& operator=(const ArcIter&) = delete;
  ~ArcIter() { close(); }

  bool done() const { return ops_->done(*this); }
  void next() { ops_->next(*this); }
  uint32_t value() const { return ops_->value(*this); }
  uint32_t count() const { return ops_->count(*this); }

  // Ends the walk early; afterwards it is empty.
  void close() {
    if (ops_->close) ops_->close(*this);
    ops_ = &kEmptyOps;
  }

  const zarn_trans& trans() const { return *trans_; }
  Position& position() { return position_; }
  const Position& position() const { return position_; }

  // So that a walk can be the range of a for statement, which yields arc ids.
  struct End {};
  class Cursor {
   public:
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    explicit Cursor(ArcIter* walk = nullptr) : walk_(walk) {}
    uint32_t operator*() const { return walk_->value(); }
    Cursor& operator++() {
      walk_->next();
      return *this;
    }
    void operator++(int) { walk_->next(); }
    bool operator==(End) const { return walk_->done(); }

   private:
    ArcIter* walk_;
  };
  Cursor begin() { return Cursor(this); }
  End end() const { return {}; }

 private:
  static constexpr ArcIterOps kEmptyOps{
      .done = [](const ArcIter&) { return true; },
      .next = [](ArcIter&) {},
      .value = [](const ArcIter&) { return UINT32_MAX; },
      .count = [](const ArcIter&) { return 0U; },
      .close = nullptr,
  };

  const ArcIterOps* ops_ = &kEmptyOps;
  const zarn_trans* trans_ = nullptr;
  Position position_;
};

// The walk over a run of consecutive arc ids, for the kinds that keep a state's arcs together: a = the id at the
// position, b = the arcs left.
struct RunWalk {
  static constexpr ArcIterOps kOps{
      .done = [](const ArcIter& walk) { return walk.position().b == 0; },
      .next =
          [](ArcIter& walk) {
            ++walk.position().a;
            --walk.position().b;
          },
      .value = [](const ArcIter& walk) { return static_cast<uint32_t>(walk.position().a); },
      .count = [](const ArcIter& walk) { return static_cast<uint32_t>(walk.position().b); },
      .close = nullptr,
  };
};

}  // namespace vrn
