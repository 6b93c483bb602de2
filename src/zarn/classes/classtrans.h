// The class transducer: a grammar or language-model network whose arcs may name a class (a label beginning with "~",
// such as ~contacts) in place of a word. Each class is a transducer of its own, set and replaced at run time without
// rebuilding the network that refers to it.
//
// Nothing is copied. A walk that reaches an arc naming a class is handed the first arcs of the class instead, and
// once the class reaches one of its final states, an arc back to the state behind the referring arc. Every state and
// arc of the expanded network has a 32-bit id that packs a context number above a local id:
//
//   id = context << shift | local          shift = 32 - context bits
//
// Context 0 is the main network. Context k >= 1 is a class entered through one referring arc, which entry k - 1 of
// the context table records; its local ids are those of the class (of its main network, for a class that is itself a
// class transducer). Entries are made as walks first meet them, so ids of contexts above 0 hold until the next change
// of the main network or of the classes, which empties the table and sizes the context bits anew.
//
// Classes may themselves be class transducers. All the class transducers of one tree share one set of classes; each
// keeps its own context table, so that a nested one can be walked on its own, with its main network as context 0.
// The root holds the classes; releasing it lets them go, so the set and its members hold no cycle of references.
//
// Only a class transducer reached from its own main network is final: a path must take the arc back out of every class
// it enters. The weight of a class is added to every arc of the class but a weightless "ε" one, so it is paid once per
// word. Class weights are not stored with the transducer, and a class never matches the empty string at its start.
#pragma once

#include <cstdint>
#include <optional>

#include "core/base/memory.h"
#include "core/collections/byte_hash.h"
#include "core/collections/int_hash.h"
#include "zarn/nano/nanotrans.h"

namespace vrn {

class classtrans2;

// The classes of one tree: by number, each with its weight, and the index of their names (with their "~") to numbers.
// Shared by reference count among the members of the tree.
struct ClassSet {
  static constexpr const char* kRcName = "classtrans2_classes";

  Vector<TransPtr> classes;  // Each a nano transducer or a class transducer.
  Vector<float> weights;
  uhash names;
  // Raised by every change, so that members of the tree know to size their contexts again.
  uint64_t generation = 0;
  // The names that were added or taken away, in order, so that what labels name can be brought up to date by them
  // alone; and a number raised when all names may have changed at once.
  Vector<String> renamed;
  uint64_t namesEpoch = 0;

  uint64_t count() const { return classes.size(); }
  std::optional<uint32_t> number(std::string_view name) const;
  // A new name gets the next number, with no class yet and weight 0.
  uint32_t add(std::string_view name);
  // Takes the last class away, under the name it had.
  void dropLast(std::string_view name);
};

// One class entered through one arc.
struct ClassContext {
  uint64_t cls;         // Class number.
  uint32_t callingArc;  // The referring arc, as a global id in the caller's context.
  uint32_t flags;       // kOutputsSuppressed.
};
static_assert(sizeof(ClassContext) == 16);

class classtrans2 final : public zarn_trans {
 public:
  static constexpr uint32_t kOutputsSuppressed = 1;

  // Empty, with an empty set of classes.
  classtrans2();
  ~classtrans2() override;

  TransKind kind() const override { return TransKind::Class; }

  const char* arcInputText(uint32_t arc) const override;
  const char* arcOutputText(uint32_t arc) const override;
  uint32_t arcInput(uint32_t arc) const override;
  uint32_t arcOutput(uint32_t arc) const override;
  float arcWeight(uint32_t arc) const override;
  bool arcTargetIsFinal(uint32_t arc) const override;
  uint32_t arcTarget(uint32_t arc) const override;
  uint32_t arcSource(uint32_t arc) const override;

  uint32_t addArc(uint32_t, uint32_t, const char*, const char*, float) override { return kNoSymbol; }
  uint32_t addArcIds(uint32_t, uint32_t, uint32_t, uint32_t, float) override { return kNoSymbol; }
  uint32_t deleteArc(uint32_t) override { return kNoSymbol; }
  uint32_t deleteState(uint32_t) override { return kNoSymbol; }
  uint32_t addSelfLoops(const char* input, const char* output, float weight) override;

  zarn_symtab* inputSymbols() const override { return main_ ? main_->inputSymbols() : nullptr; }
  zarn_symtab* outputSymbols() const override { return main_ ? main_->outputSymbols() : nullptr; }

  bool isStart(uint32_t state) const override { return main_ && state >> shift() == 0 && main_->isStart(state); }
  bool isFinal(uint32_t state) const override { return main_ && state >> shift() == 0 && main_->isFinal(state); }
  std::span<const uint32_t> startStates() const override;
  std::span<const uint32_t> finalStates() const override;
  uint32_t addStart(uint32_t) override { return kNoSymbol; }
  uint32_t removeStart(uint32_t) override { return kNoSymbol; }

  uint64_t numStates() const override { return main_ ? main_->numStates() : 0; }
  uint64_t numArcs() const override { return main_ ? main_->numArcs() : 0; }
  uint32_t memorySize() const override { return memoryOf(embedded_); }
  std::optional<String> describe() const override;

  void sortArcs(ArcOrder order) override;
  [[noreturn]] void sortStateArcs(uint32_t state) override;
  bool isSorted() const override { return sorted_; }

  ArcIter arcsOut(uint32_t state) const override;

  ZarnStatus write(ByteStream& stream) const override;
  int setEmbedded(int flag) override;

  // ---- What the operations below, the stored forms and the tests read ----
  const RcPtr<nanotrans>& main() const { return main_; }
  // Null for an embedded transducer read on its own, until a parent gives it its classes.
  ClassSet* classSet() const { return set_.get(); }
  bool sharesClasses() const { return sharedTable_; }
  bool embedded() const { return embedded_ != 0; }
  void setSortedFlag(bool sorted) { sorted_ = sorted; }
  uint32_t contextBits() const { return contexts_.bits; }
  // The entries made so far.
  std::span<const ClassContext> contexts() const { return contexts_.entries; }

  // Makes the main network this one, as it is, and sizes the contexts; for readers, whose mains are stored flat.
  ZarnStatus adoptMain(RcPtr<nanotrans> main);
  // Joins another tree's set of classes, or leaves all sets (null).
  void joinClasses(RcPtr<ClassSet> set, bool shared);
  // Sizes the contexts for the main network and the classes as they now are, and empties the table: DefinitionLoop
  // when a class refers to itself through others, TooManyArcs when ids would not fit.
  ZarnStatus reindex();
  // The distinct "~" input labels that the main network reaches, each with the number of arcs that carry it.
  struct LabelCount {
    String name;
    uint64_t count;
  };
  std::span<const LabelCount> mainReferences() const { return references_; }

 private:
  friend struct ClassWalk;

  // What a context reads: its network, whether references in it are entered, and the class whose weight it adds.
  struct Working {
    RcPtr<nanotrans> nano;
    bool expands = false;
    uint64_t cls = 0;
  };

  // Per input table of a working network: by label id, 0 for no class label, 1 for a class label naming no class,
  // else the class number + 2.
  struct LabelClasses {
    // Held, so that no other table can be made in its place while what its labels name is kept.
    RcPtr<zarn_symtab> table;
    Vector<uint32_t> byId;    // For the ids below its size, which the table had when last looked at.
    Vector<uint8_t> epsilon;  // By id: whether the text begins with "ε".
    size_t renamedSeen = 0;
    uint64_t epoch = UINT64_MAX;
  };

  struct ContextTable {
    Vector<ClassContext> entries;
    i32hash byCallingArc = new_i32hash(64);
    Vector<Working> classes;  // By class number, what its context reads.
    uint64_t room = 0;        // The most entries that ids can number.
    uint32_t bits = 1;
    uint64_t generation = UINT64_MAX;
  };

  uint32_t shift() const { return 32 - contexts_.bits; }
  uint32_t localMask() const { return UINT32_MAX >> contexts_.bits; }
  // The network, class and entry behind a context number; none for a context that is not (or no longer) there.
  const Working* working(uint32_t context) const;
  // What a label of the working network names; see LabelClasses.
  uint32_t labelClass(const nanotrans& w, uint32_t label) const;
  bool labelIsEpsilon(const nanotrans& w, uint32_t label) const;
  const LabelClasses* labelsOf(const zarn_symtab* table) const;
  bool isClassLabel(const Working& w, uint32_t arc) const {
    return w.expands && labelClass(*w.nano, w.nano->arcInput(arc)) != 0;
  }
  bool suppressed(uint32_t context) const {
    return context != 0 && (contexts_.entries[context - 1].flags & kOutputsSuppressed) != 0;
  }
  // The entry of the class that the arc names, made when it is new; none for a class that is not set.
  std::optional<uint32_t> enter(uint32_t context, const Working& w, uint32_t arc) const;
  // The arcs of the class that the arc refers to, which stand where the arc was. A class whose start state ends in a
  // reference of its own is entered in turn, as deep as that goes.
  void appendEntered(uint32_t context, const Working& w, uint32_t arc, Vector<uint32_t>& ids) const;
  // Sizes again after a change made through another member of the tree.
  void catchUp() const;
  uint32_t memoryOf(int embedded) const;
  // Brings what the labels of a table name up to date with the set.
  void refreshLabels(zarn_symtab* table, const ClassSet& set);
  // How many contexts each class can be entered in, and the most arcs or states of any network; DefinitionLoop when
  // a class refers to itself through others.
  ZarnStatus countContexts(const ClassSet& set, Vector<uint64_t>& contexts, uint64_t& most) const;
  // Lets go of the labels of tables no longer in use and brings the rest up to date.
  void refreshAllLabels(const ClassSet& set);

  // Kept from one sizing to the next, since the names change a few at a time.
  mutable Vector<LabelClasses> labels_;
  mutable const LabelClasses* lastLabels_ = nullptr;
  RcPtr<nanotrans> main_;
  RcPtr<ClassSet> set_;
  Vector<LabelCount> references_;
  mutable ContextTable contexts_;
  int embedded_ = 0;
  bool sorted_ = false;
  bool sharedTable_ = false;
  bool closed_ = false;  // Sizing failed after a change made elsewhere: no class is entered.

  friend ZarnStatus setClassNetwork(zarn_trans* ct, std::string_view name, zarn_trans& t);
  friend ZarnStatus setMainNetwork(zarn_trans* ct, const zarn_trans& t);
};

// ---- Making one and setting its parts ----

RcPtr<classtrans2> zarn_classtrans2_new();
// The same, for readers, which put the name index they read in place of the empty one.
RcPtr<classtrans2> zarn_classtrans2_alloc();
bool zarn_is_classtrans2(const zarn_trans* t);

// Flattens t so that every class reference is the only arc of its state, converts it to a nano transducer with 24
// weight bits over t's tables and makes it the main network; the classes are moved to its tables. 0x12 when ct is not
// a class transducer; on any other failure the previous main network stays.
ZarnStatus setMainNetwork(zarn_trans* ct, const zarn_trans& t);
ZarnCode zarn_classtrans2_set_main(zarn_trans* ct, const zarn_trans& t);

// Adds or replaces the class of that name (with its "~"). A transducer of another kind than nano or class is converted
// to a nano one over the main network's tables; a class transducer brings its own classes into ct's set and then
// shares it. 0x12 when ct is not a class transducer. On any failure the classes are as they were before.
ZarnStatus setClassNetwork(zarn_trans* ct, std::string_view name, zarn_trans& t);
ZarnCode zarn_classtrans2_set_class(zarn_trans* ct, std::string_view name, zarn_trans& t);

// The named class, or the main network for no name, retained for the caller; none for an unknown name, 0x12 when ct
// is not a class transducer. The code form sets `t` to none on failure.
ZarnOr<TransPtr> classNetwork(const zarn_trans* ct, const char* name);
ZarnCode zarn_classtrans2_get_class(const zarn_trans* ct, const char* name, TransPtr& t);

// 0x14000004 when ct is not a class transducer, 0x7000004 for a class that is not set; the code form answers
// 0x8000004 for no result, once ct is a class transducer.
ZarnOr<float> classWeightOf(const zarn_trans* ct, std::string_view name);
ZarnStatus setClassWeight(zarn_trans* ct, std::string_view name, float weight);
ZarnCode zarn_classtrans2_class_weight(const zarn_trans* ct, std::string_view name, float* weight);
ZarnCode zarn_classtrans2_set_class_weight(zarn_trans* ct, std::string_view name, float weight);

// Whether defining the class as t would make a class refer to itself, directly or through others: 0x18000004 with
// the classes along the loop in `path` ("~A -> ~B -> ~C -> ~B", from the outermost reference), 0x14000000 when ct is
// not a class transducer, else 0. Callers check before setting the class.
ZarnStatus checkClassLoop(const zarn_trans* ct, std::string_view name, const zarn_trans& t);
// The same, with the loop's classes apart.
ZarnCode zarn_classtrans2_check_loop(const zarn_trans* ct, std::string_view name, const zarn_trans& t, String* path);

// The number of distinct input labels beginning with "~" on the arcs that the start states reach.
uint64_t zarn_count_class_labels(const zarn_trans& t);

// One loop in:out of weight w at every start state, and at every state entered by an arc whose output does not begin
// with "ε" and whose input begins with neither "~" nor "<"; at most one a state.
void zarn_add_loops_after_words(zarn_trans& t, const char* input, const char* output, float weight);

}  // namespace vrn
