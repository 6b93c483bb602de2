/*
 * Presents a main network and the named class networks that it refers to as one transducer,
 * entering a class when a walk reaches a reference to it. An id holds a context above a local
 * number: context 0 is the main network, and every other context is one entry into a class through
 * one calling arc. Putting a class into the shared set raises its generation; a transducer whose
 * contexts carry another generation sizes them again at its next walk, which voids the ids given
 * before. A change that cannot be sized is put back.
 */
#include "zarn/classes/classtrans.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstring>

#include "core/base/format.h"
#include "core/base/heap.h"
#include "zarn/base/memory_guard.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"

namespace vrn {
namespace {

constexpr ZarnError kNotAClassTransducer = zarnError(ZarnComponent::Unknown);
constexpr ZarnError kLoop = zarnError(ZarnKind::DefinitionLoop, ZarnComponent::Classtrans2);
constexpr ZarnError kTooMany = zarnError(ZarnKind::TooManyArcs, ZarnComponent::Classtrans2);
constexpr int32_t kMainWeightBits = 24;
// The values that labelClass answers: 0 for an ordinary label, 1 for a "~" label with no class
// behind it, and from 2 the class number plus 2, so class 3 is held as 5.
constexpr uint32_t kNotClassLabel = 0;
constexpr uint32_t kUnsetClass = 1;
constexpr uint32_t kFirstClass = 2;
constexpr uint32_t kFixedBytes = 56;
constexpr uint32_t kIdBits = 32;  // Of a state or arc id: its context above its local number.

bool isClassText(const char* text) { return text && text[0] == '~'; }
bool isEpsilonText(const char* text) { return text && beginsWithEpsilon(text); }

// Context counts multiply along nested references, so they stop at UINT64_MAX instead of wrapping.
// A wrapped total could look small enough to fit; a saturated one is 64 bits wide, which reindex
// refuses with kTooMany.
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t saturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// A walk over a heap array of ids that it frees: a = the array, b = its length, c = how far along.
struct ListWalk {
  static const uint32_t* ids(const ArcIter& walk) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a walk's position keeps the address of what it owns as a word.
    return reinterpret_cast<const uint32_t*>(walk.position().a);
  }
  static constexpr ArcIterOps kOps{
      .done = [](const ArcIter& walk) { return walk.position().c >= walk.position().b; },
      .next = [](ArcIter& walk) { ++walk.position().c; },
      .value = [](const ArcIter& walk) { return ids(walk)[walk.position().c]; },
      .count = [](const ArcIter& walk) { return static_cast<uint32_t>(walk.position().b - walk.position().c); },
      .close = [](ArcIter& walk) { heapFree(const_cast<uint32_t*>(ids(walk))); },
  };
};

classtrans2* asClass(zarn_trans* t) {
  return t && t->kind() == TransKind::Class ? static_cast<classtrans2*>(t) : nullptr;
}
const classtrans2* asClass(const zarn_trans* t) {
  return t && t->kind() == TransKind::Class ? static_cast<const classtrans2*>(t) : nullptr;
}

// The network that a class's context reads.
nanotrans* workingOf(const zarn_trans& cls) {
  if (const classtrans2* nested = asClass(&cls)) return nested->main().get();
  return cls.kind() == TransKind::Nano ? static_cast<nanotrans*>(const_cast<zarn_trans*>(&cls)) : nullptr;
}

// The "~" labels of a network's reachable arcs with their counts, in the order they are first met.
Vector<classtrans2::LabelCount> countReferences(const zarn_trans& t) {
  Vector<classtrans2::LabelCount> counts;
  i32hash byLabel = new_i32hash(64);
  zarn_visit_arcs(t, [&](const zarn_trans& walked, uint32_t arc, uint32_t, uint32_t) {
    const char* text = zarn_arc_ilabel_text(walked, arc);
    if (!isClassText(text)) return;
    const uint32_t label = zarn_arc_ilabel(walked, arc);
    size_t slot = 0;
    const uint32_t at = byLabel.find(label, slot);
    if (at != i32hash::kNone) {
      ++counts[at].count;
      return;
    }
    byLabel.insert(label, static_cast<uint32_t>(counts.size()), slot);
    counts.push_back({String(text), 1});
  });
  return counts;
}

// A copy of t in which every arc whose input names a class is the only arc of a state of its own, reached from the
// arc's source by a weightless empty arc. State ids stay where they can.
RcPtr<dynatrans> flatten(const zarn_trans& t) {
  RcPtr<dynatrans> flat = zarn_dynatrans_new(zarn_input_symbols(t), zarn_output_symbols(t));
  flat->removeStart(0);
  const Vector<uint32_t> reachable = zarn_reachable_states(t);
  // Ids are kept when every reachable one lies below the state count; the added states then begin
  // at that count, clear of the old ids. With 10 states the first added one is 10. Otherwise ids
  // are given out densely from 0 through the hash.
  const bool keepIds = std::ranges::all_of(reachable, [&](uint32_t s) { return s < zarn_num_states(t); }) &&
                       zarn_num_states(t) < UINT32_MAX / 2;
  i32hash dense = new_i32hash(2 * reachable.size() + 16);
  uint32_t next = keepIds ? static_cast<uint32_t>(zarn_num_states(t)) : 0;
  const auto id = [&](uint32_t state) {
    if (keepIds) return state;
    size_t slot = 0;
    const uint32_t found = dense.find(state, slot);
    if (found != i32hash::kNone) return found;
    dense.insert(state, next, slot);
    return next++;
  };
  for (const uint32_t state : reachable) id(state);
  zarn_visit_arcs(t, [&](const zarn_trans& walked, uint32_t arc, uint32_t from, uint32_t to) {
    const uint32_t input = zarn_arc_ilabel(walked, arc);
    const uint32_t output = zarn_arc_olabel(walked, arc);
    const float weight = zarn_arc_weight(walked, arc);
    if (isClassText(zarn_arc_ilabel_text(walked, arc))) {
      // arcsOut looks for a reference in the last arc of a state, so a reference must not share
      // its state with other arcs. In a network of 10 states with kept ids, an arc 3 to 7 on ~A
      // becomes an empty arc 3 to 10 and the arc 10 to 7, which carries the labels and the weight.
      const uint32_t alone = next++;
      flat->addArcIds(id(from), alone, 0, 0, 0);
      flat->addArcIds(alone, id(to), input, output, weight);
    } else {
      flat->addArcIds(id(from), id(to), input, output, weight);
    }
  });
  for (const uint32_t start : zarn_start_states(t)) flat->addStart(id(start));
  for (const uint32_t state : reachable) {
    if (!zarn_is_final(t, state)) continue;
    flat->addFinal(id(state));
    if (const float weight = zarn_final_weight(t, state); weight != 0) flat->setFinalWeight(id(state), weight);
    if (const char* text = zarn_final_output(t, state)) flat->setFinalOutput(id(state), text);
  }
  return flat;
}

// Moves a class's network onto the main network's tables.
void rebind(const zarn_trans& cls, zarn_symtab* inputs, zarn_symtab* outputs) {
  if (nanotrans* nano = workingOf(cls); nano && inputs && outputs) nano->replaceSymbols(inputs, outputs);
}

}  // namespace

std::optional<uint32_t> ClassSet::number(std::string_view name) const {
  const uint64_t found = names.find(name);
  // An index entry may hold a number with no class behind it; that counts as unknown, so a number
  // answered here is a valid place in classes.
  if (found == uhash::kMissing || found >= count()) return std::nullopt;
  return static_cast<uint32_t>(found);
}

uint32_t ClassSet::add(std::string_view name) {
  const auto number = static_cast<uint32_t>(count());
  classes.emplace_back();
  weights.push_back(0);
  names.insert(name, number);
  // The log lets refreshLabels correct the labels of the names that changed, without a new
  // namesEpoch and a rebuild of every entry.
  renamed.emplace_back(name);
  return number;
}

// The name must be that of the class added last, because the last place is what goes. It is logged
// again so that its label turns back into one without a class.
void ClassSet::dropLast(std::string_view name) {
  classes.pop_back();
  weights.pop_back();
  names.remove(name);
  renamed.emplace_back(name);
}

classtrans2::classtrans2() : set_(makeRc<ClassSet>()) {}

classtrans2::~classtrans2() {
  // The root lets the classes go, which breaks the references between the set and its nested members.
  if (set_ && !sharedTable_) {
    // The classes move into a local and are released at the end of this block, when the set is
    // already empty. A nested member that goes then has sharedTable_ set, so it leaves the set
    // alone.
    Vector<TransPtr> classes = std::move(set_->classes);
    set_->weights.clear();
    set_->names.clear();
    ++set_->namesEpoch;
    ++set_->generation;
  }
}

// ---- Sizing ----

// A class can be entered through the main network's references, and through those of every nested class once for
// each context of that class. Classes are taken in an order in which every class comes after all the nested classes
// that refer to it; any left over refer to themselves.
ZarnStatus classtrans2::countContexts(const ClassSet& set, Vector<uint64_t>& contexts, uint64_t& most) const {
  const uint64_t n = set.count();
  contexts.assign(n, 0);
  struct Edge {
    uint32_t to;
    uint64_t count;
  };
  Vector<Vector<Edge>> edges(n);
  Vector<uint32_t> waiting(n, 0);
  for (const LabelCount& ref : references_) {
    // A name without a class takes no contexts. If the main network refers twice to ~A, and nested
    // ~A three times to ~B, then ~A gets 2 contexts and ~B gets 3 * 2 = 6.
    if (const auto c = set.number(ref.name)) contexts[*c] = saturatingAdd(contexts[*c], ref.count);
  }
  most = std::max(main_->numArcs(), main_->numStates());
  for (uint64_t j = 0; j < n; ++j) {
    const zarn_trans* cls = set.classes[j].get();
    const nanotrans* w = cls ? workingOf(*cls) : nullptr;
    if (w) most = std::max({most, w->numArcs(), w->numStates()});
    const classtrans2* nested = asClass(cls);
    if (!nested) continue;
    for (const LabelCount& ref : nested->references_) {
      if (const auto c = set.number(ref.name)) {
        edges[j].push_back({*c, ref.count});
        ++waiting[*c];
      }
    }
  }
  Vector<uint32_t> ready;
  for (uint32_t j = 0; j < n; ++j) {
    if (waiting[j] == 0) ready.push_back(j);
  }
  uint64_t done = 0;
  while (!ready.empty()) {
    const uint32_t j = ready.back();
    ready.pop_back();
    ++done;
    for (const Edge& edge : edges[j]) {
      contexts[edge.to] = saturatingAdd(contexts[edge.to], saturatingMul(edge.count, contexts[j]));
      if (--waiting[edge.to] == 0) ready.push_back(edge.to);
    }
  }
  // Classes on a loop, and those that a loop refers to, keep a waiting count above 0 and are not
  // taken. The loop is refused even if the main network does not lead to it.
  return done < n ? kLoop : ZarnError::Ok;
}

void classtrans2::refreshAllLabels(const ClassSet& set) {
  const auto inUse = [&](const zarn_symtab* symbols) {
    return symbols == main_->inputSymbols() || std::ranges::any_of(contexts_.classes, [&](const Working& w) {
             return w.nano && w.nano->inputSymbols() == symbols;
           });
  };
  // Needs contexts_ to hold the new classes already. Erasing may move the entries, so lastLabels_,
  // which points at one, is cleared next.
  std::erase_if(labels_, [&](const LabelClasses& labels) { return !inUse(labels.table.get()); });
  lastLabels_ = nullptr;
  refreshLabels(main_->inputSymbols(), set);
  for (const Working& w : contexts_.classes) {
    if (w.nano) refreshLabels(w.nano->inputSymbols(), set);
  }
}

// Works out how many id bits the contexts need and starts an empty context table, whose entries
// enter fills as walks go. On failure it returns before contexts_ is replaced, so the former table
// stays. Ids given out before a successful call are void.
ZarnStatus classtrans2::reindex() {
  ContextTable table;
  const ClassSet empty;
  const ClassSet& set = set_ ? *set_ : empty;
  const uint64_t n = set.count();
  table.generation = set.generation;
  if (!main_) {
    contexts_ = std::move(table);
    closed_ = false;
    labels_.clear();
    lastLabels_ = nullptr;
    return ZarnError::Ok;
  }

  Vector<uint64_t> contexts;
  uint64_t most = 0;
  VRN_TRY(countContexts(set, contexts, most));
  // Begins at 1 for context 0, the main network. With 2 contexts for ~A and 6 for ~B the total is
  // 9, which needs 4 bits; a largest local count of 1000 needs 10, and 14 bits fit in the 32 of an
  // id.
  uint64_t total = 1;
  for (const uint64_t count : contexts) total = saturatingAdd(total, count);
  const auto bits = static_cast<uint32_t>(std::bit_width(total));
  if (static_cast<uint32_t>(std::bit_width(most)) + bits > kIdBits) return kTooMany;

  table.bits = bits;
  table.room = total - 1;
  table.classes.resize(n);
  for (uint64_t j = 0; j < n; ++j) {
    const zarn_trans* cls = set.classes[j].get();
    nanotrans* w = cls ? workingOf(*cls) : nullptr;
    // The flag says whether references inside the class are entered, which holds for a nested
    // class transducer and not for a plain nano class. The pointer keeps the network alive as long
    // as the table.
    table.classes[j] = {RcPtr<nanotrans>(w), asClass(cls) != nullptr, j};
  }
  contexts_ = std::move(table);
  closed_ = false;
  refreshAllLabels(set);
  return ZarnError::Ok;
}

// Brings the stored class number of each label of one symbol table up to date. It rebuilds all of
// them after a new namesEpoch or where the table has no index to find names by; otherwise it
// corrects the names logged since the last call and then adds the symbols that are new to the
// table.
void classtrans2::refreshLabels(zarn_symtab* symbols, const ClassSet& set) {
  if (!symbols) return;
  LabelClasses* labels = nullptr;
  for (LabelClasses& known : labels_) {
    if (known.table.get() == symbols) labels = &known;
  }
  if (!labels) {
    labels = &labels_.emplace_back();
    labels->table = RcPtr<zarn_symtab>(symbols);
  }
  const auto named = [&](const char* text) {
    if (!isClassText(text)) return kNotClassLabel;
    const auto c = set.number(text);
    return c ? *c + kFirstClass : kUnsetClass;
  };
  if (labels->epoch != set.namesEpoch || !symbols->hasIndex()) {
    labels->byId.clear();
    labels->epsilon.clear();
    labels->epoch = set.namesEpoch;
  } else {
    for (size_t at = labels->renamedSeen; at < set.renamed.size(); ++at) {
      const uint32_t id = symbols->find(set.renamed[at]);
      // A label at or past the stored size is left to the loop below, which names it from the set
      // as it now stands. Adding ~A as class 0 turns its label's value from 1 to 2.
      if (id < labels->byId.size()) labels->byId[id] = named(symbols->text(id));
    }
  }
  labels->renamedSeen = set.renamed.size();
  for (uint64_t id = labels->byId.size(); id < symbols->count(); ++id) {
    const char* text = symbols->text(static_cast<uint32_t>(id));
    labels->byId.push_back(named(text));
    labels->epsilon.push_back(isEpsilonText(text) ? 1 : 0);
  }
  lastLabels_ = nullptr;
}

// Must run before a state id is taken apart, since it can move the border between context and
// local number; arcsOut calls it first.
void classtrans2::catchUp() const {
  if (!set_ || set_->generation == contexts_.generation) return;
  auto& self = const_cast<classtrans2&>(*this);
  const uint64_t generation = set_->generation;
  // If sizing fails, closed_ makes enter refuse every reference, while the main network's ordinary
  // arcs can still be walked. Recording the generation keeps each later walk from repeating a
  // sizing that has just failed.
  if (failed(self.reindex())) {
    self.closed_ = true;
    contexts_.generation = generation;
  }
}

ZarnStatus classtrans2::adoptMain(RcPtr<nanotrans> main) {
  main_ = std::move(main);
  // countContexts reads these counts and not the network, so they are taken before reindex. The
  // raised generation tells the other holders of the set, whose contexts may depend on this
  // network too. The new main stays in place when reindex fails; setMainNetwork then puts the
  // former one back.
  references_ = main_ ? countReferences(*main_) : Vector<LabelCount>{};
  if (set_) ++set_->generation;
  return reindex();
}

void classtrans2::joinClasses(RcPtr<ClassSet> set, bool shared) {
  set_ = std::move(set);
  sharedTable_ = shared;
  // Makes the next catchUp find a different generation and size the contexts over the joined set;
  // with a null set it returns before comparing.
  contexts_.generation = UINT64_MAX;
}

// ---- Reading arcs ----

const classtrans2::Working* classtrans2::working(uint32_t context) const {
  if (context == 0) return nullptr;
  if (context > contexts_.entries.size()) return nullptr;
  const uint64_t cls = contexts_.entries[context - 1].cls;
  return cls < contexts_.classes.size() ? &contexts_.classes[cls] : nullptr;
}

const classtrans2::LabelClasses* classtrans2::labelsOf(const zarn_symtab* symbols) const {
  if (lastLabels_ && lastLabels_->table.get() == symbols) return lastLabels_;
  for (const LabelClasses& labels : labels_) {
    if (labels.table.get() == symbols) return lastLabels_ = &labels;
  }
  return nullptr;
}

bool classtrans2::labelIsEpsilon(const nanotrans& w, uint32_t label) const {
  const zarn_symtab* symbols = w.inputSymbols();
  if (const LabelClasses* labels = labelsOf(symbols); labels && label < labels->epsilon.size()) {
    return labels->epsilon[label] != 0;
  }
  return symbols && label < symbols->count() && isEpsilonText(symbols->text(label));
}

uint32_t classtrans2::labelClass(const nanotrans& w, uint32_t label) const {
  const zarn_symtab* symbols = w.inputSymbols();
  if (const LabelClasses* labels = labelsOf(symbols); labels && label < labels->byId.size()) {
    return labels->byId[label];
  }
  // A table that grew, or was not seen when the contexts were sized.
  if (!symbols || label >= symbols->count()) return kNotClassLabel;
  const char* text = symbols->text(label);
  if (!isClassText(text) || !set_) return isClassText(text) ? kUnsetClass : kNotClassLabel;
  const auto c = set_->number(text);
  return c && *c < contexts_.classes.size() ? *c + kFirstClass : kUnsetClass;
}

// Serves the arc readers below. local leaves nano null for a context that has no entry, so every
// reader tests it before it calls isTilde or silentOutput, which follow the pointer.
struct ClassWalk {
  // An arc id taken apart: the network it is local to, whether references there are entered, and its context.
  struct Local {
    const nanotrans* nano = nullptr;
    bool expands = false;
    uint32_t context = 0;
    uint32_t id = 0;
    uint64_t cls = 0;
  };

  static Local local(const classtrans2& ct, uint32_t id) {
    Local l;
    l.context = id >> ct.shift();
    l.id = id & ct.localMask();
    if (l.context == 0) {
      l.nano = ct.main_.get();
      l.expands = true;
      return l;
    }
    if (const classtrans2::Working* w = ct.working(l.context)) {
      l.nano = w->nano.get();
      l.expands = w->expands;
      l.cls = w->cls;
    }
    return l;
  }

  static bool isTilde(const classtrans2& ct, const Local& l) {
    return ct.labelClass(*l.nano, l.nano->arcInput(l.id)) != kNotClassLabel;
  }

  // The output reads "ε" in a class whose outputs are suppressed, and for an arc that names a class and gives its
  // name out again.
  static bool silentOutput(const classtrans2& ct, const Local& l) {
    if (ct.suppressed(l.context)) return true;
    // Compares texts because the input and output tables may differ, and the same name may have
    // another id in each. An arc ~A:~A reads "ε"; an arc ~A:x gives x.
    return isTilde(ct, l) && std::strcmp(l.nano->arcInputText(l.id), l.nano->arcOutputText(l.id)) == 0;
  }
};

const char* classtrans2::arcInputText(uint32_t arc) const {
  const ClassWalk::Local l = ClassWalk::local(*this, arc);
  if (!l.nano) return kEpsilonText.data();
  if (l.expands && ClassWalk::isTilde(*this, l)) return kEpsilonText.data();
  return l.nano->arcInputText(l.id);
}

const char* classtrans2::arcOutputText(uint32_t arc) const {
  const ClassWalk::Local l = ClassWalk::local(*this, arc);
  if (!l.nano || ClassWalk::silentOutput(*this, l)) return kEpsilonText.data();
  return l.nano->arcOutputText(l.id);
}

uint32_t classtrans2::arcInput(uint32_t arc) const {
  const ClassWalk::Local l = ClassWalk::local(*this, arc);
  if (!l.nano || (l.expands && ClassWalk::isTilde(*this, l))) return 0;
  const uint32_t id = l.nano->arcInput(l.id);
  // A class may be over another table than the main network's; its id then means nothing to the
  // caller and is looked up again by its text.
  if (l.nano->inputSymbols() == inputSymbols()) return id;
  return inputSymbols()->find(l.nano->inputSymbols()->text(id));
}

uint32_t classtrans2::arcOutput(uint32_t arc) const {
  const ClassWalk::Local l = ClassWalk::local(*this, arc);
  if (!l.nano || ClassWalk::silentOutput(*this, l)) return 0;
  const uint32_t id = l.nano->arcOutput(l.id);
  if (l.nano->outputSymbols() == outputSymbols()) return id;
  return outputSymbols()->find(l.nano->outputSymbols()->text(id));
}

// The class weight goes on the arcs inside the class, but not on a weightless arc whose input
// reads empty. With a class weight of 1.5, an arc of 0.25 on a word weighs 1.75, and an empty arc
// of 0 stays 0.
float classtrans2::arcWeight(uint32_t arc) const {
  const ClassWalk::Local l = ClassWalk::local(*this, arc);
  if (!l.nano) return 0;
  const float weight = l.nano->arcWeight(l.id);
  if (l.context == 0) return weight;
  // The arc's input as it reads: a reference that is entered reads "ε".
  if (weight == 0) {
    const uint32_t input = l.nano->arcInput(l.id);
    if ((l.expands && labelClass(*l.nano, input) != kNotClassLabel) || labelIsEpsilon(*l.nano, input)) return weight;
  }
  return weight + (set_ && l.cls < set_->weights.size() ? set_->weights[l.cls] : 0.0F);
}

bool classtrans2::arcTargetIsFinal(uint32_t arc) const {
  const ClassWalk::Local l = ClassWalk::local(*this, arc);
  return l.context == 0 && l.nano && l.nano->finalFlag(l.nano->arcTarget(l.id));
}

uint32_t classtrans2::arcTarget(uint32_t arc) const {
  const ClassWalk::Local l = ClassWalk::local(*this, arc);
  // The target keeps the arc's context. Leaving a class needs nothing here: at a final state of a
  // class arcsOut lists the calling arc, whose id holds the outer context, so its target lies
  // outside.
  return l.nano ? l.context << shift() | l.nano->arcTarget(l.id) : kNoSymbol;
}

uint32_t classtrans2::arcSource(uint32_t arc) const {
  const ClassWalk::Local l = ClassWalk::local(*this, arc);
  return l.nano ? l.context << shift() | l.nano->arcSource(l.id) : kNoSymbol;
}

std::span<const uint32_t> classtrans2::startStates() const {
  return main_ ? main_->startStates() : std::span<const uint32_t>{};
}

std::span<const uint32_t> classtrans2::finalStates() const {
  return main_ ? main_->finalStates() : std::span<const uint32_t>{};
}

// ---- Walks ----

std::optional<uint32_t> classtrans2::enter(uint32_t context, const Working& w, uint32_t arc) const {
  const uint32_t named = labelClass(*w.nano, w.nano->arcInput(arc));
  if (named < kFirstClass || named - kFirstClass >= contexts_.classes.size() || closed_) return std::nullopt;
  // The calling arc with its own context is the key: the same reference gets the same context on
  // every visit, and from another context it gets a different one. Ids thus stay stable between
  // reindexes.
  const uint32_t calling = context << shift() | arc;
  size_t slot = 0;
  const uint32_t known = contexts_.byCallingArc.find(calling, slot);
  if (known != i32hash::kNone) return known;
  // The cap keeps a context number within the bits set aside for it; a larger one would run out of
  // the id.
  if (contexts_.entries.size() >= contexts_.room) return std::nullopt;
  uint32_t flags = 0;
  // An arc with an output of its own gives that output itself, and the class inside stays silent:
  // ~A:x gives x once. ~A:~A lets the outputs of the class through, unless the calling context is
  // silent already.
  if (std::strcmp(w.nano->arcInputText(arc), w.nano->arcOutputText(arc)) != 0 || suppressed(context)) {
    flags = kOutputsSuppressed;
  }
  contexts_.entries.push_back({named - kFirstClass, calling, flags});
  const auto entry = static_cast<uint32_t>(contexts_.entries.size());
  contexts_.byCallingArc.insert(calling, entry, slot);
  return entry;
}

ArcIter classtrans2::arcsOut(uint32_t state) const {
  catchUp();
  if (!main_) return {};
  const uint32_t context = state >> shift();
  const uint32_t local = state & localMask();
  const Working root{main_, true, 0};
  const Working* w = context == 0 ? &root : working(context);
  if (!w || !w->nano || local >= w->nano->numStates()) return {};
  const uint32_t first = w->nano->firstArc(local);
  const uint32_t count = w->nano->arcCount(local);
  const bool returns = context != 0 && w->nano->isFinal(local);
  // A reference is looked for in the last arc alone, which flatten makes enough for a main network
  // by giving every reference a state of its own.
  const bool enters = count > 0 && isClassLabel(*w, first + count - 1);
  if (!returns && !enters) return {RunWalk::kOps, *this, {uint64_t{context} << shift() | first, count, 0}};

  Vector<uint32_t> ids;
  if (returns) ids.push_back(contexts_.entries[context - 1].callingArc);
  // The reference itself is not listed; the arcs that the class begins with stand in its place.
  // For first 4 and count 3 with a reference last, the list has 4 and 5 and then those of the
  // class.
  const uint32_t plain = enters ? count - 1 : count;
  for (uint32_t i = 0; i < plain; ++i) ids.push_back(context << shift() | (first + i));
  if (enters) appendEntered(context, *w, first + count - 1, ids);
  if (ids.empty()) return {};
  auto* list = static_cast<uint32_t*>(heapMalloc(ids.size() * sizeof(uint32_t)));
  std::ranges::copy(ids, list);
  return {ListWalk::kOps, *this, {reinterpret_cast<uint64_t>(list), ids.size(), 0}};
}

void classtrans2::appendEntered(uint32_t context, const Working& w, uint32_t arc, Vector<uint32_t>& ids) const {
  const Working* from = &w;
  // Runs on while the start state of the entered class itself ends in a reference, so a chain from
  // ~A to ~B yields the arcs of both in one list. It ends at a class whose last arc is ordinary or
  // that has no arcs to give, or when enter refuses.
  while (const auto entered = enter(context, *from, arc)) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the loop's condition has tested it.
    const uint32_t entry = *entered;
    // enter appends to entries, which may move them, but inner refers into classes, which keeps
    // its size during a walk; from can therefore point at it in the next round.
    const Working& inner = contexts_.classes[contexts_.entries[entry - 1].cls];
    if (!inner.nano || inner.nano->numStates() == 0) return;
    const uint32_t start = inner.nano->startStates()[0];
    const uint32_t innerFirst = inner.nano->firstArc(start);
    const uint32_t innerCount = inner.nano->arcCount(start);
    if (innerCount == 0) return;
    for (uint32_t i = 0; i + 1 < innerCount; ++i) ids.push_back(entry << shift() | (innerFirst + i));
    const uint32_t last = innerFirst + innerCount - 1;
    if (!isClassLabel(inner, last)) {
      ids.push_back(entry << shift() | last);
      return;
    }
    context = entry;
    from = &inner;
    arc = last;
  }
}

// ---- The rest of the handle ----

uint32_t classtrans2::addSelfLoops(const char* input, const char* output, float weight) {
  if (!main_) return 0;
  const uint32_t code = main_->addSelfLoops(input, output, weight);
  if (!embedded_ && set_) {
    for (const TransPtr& cls : set_->classes) {
      if (nanotrans* w = cls ? workingOf(*cls) : nullptr) w->addSelfLoops(input, output, weight);
    }
  }
  return code;
}

uint32_t classtrans2::memoryOf(int embedded) const {
  uint32_t bytes = zarnSizeSum({kFixedBytes, main_ ? main_->memorySize() : 0});
  if (!embedded && set_) {
    for (const TransPtr& cls : set_->classes) {
      if (!cls) continue;
      const classtrans2* nested = asClass(cls.get());
      // A nested member is asked for its own network alone. Asked in full, it would count the
      // shared classes once more.
      bytes = zarnSizeSum({bytes, nested ? nested->memoryOf(1) : cls->memorySize()});
    }
    bytes = zarnSizeSum({bytes, set_->names.memorySize()});
  }
  return bytes;
}

std::optional<String> classtrans2::describe() const {
  const uint64_t n = set_ ? set_->count() : 0;
  const auto address = [](const void* p) { return static_cast<const void*>(p); };
  String text = format("nclasses for %p is %" PRIu64 "\n", address(this), n);
  appendFormat(text, "  lm is %p(%p, %p)\n", address(main_.get()), address(inputSymbols()), address(outputSymbols()));
  for (uint64_t c = 0; c < n; ++c) {
    const zarn_trans* cls = set_->classes[c].get();
    appendFormat(text, "  class %" PRIu64 " is %p(%p, %p)\n", c, address(cls),
                 address(cls ? zarn_input_symbols(*cls) : nullptr), address(cls ? zarn_output_symbols(*cls) : nullptr));
  }
  return text;
}

void classtrans2::sortArcs(ArcOrder order) {
  if (main_) main_->sortArcs(order);
  if (!embedded_ && set_) {
    for (const TransPtr& cls : set_->classes) {
      if (nanotrans* w = cls ? workingOf(*cls) : nullptr) w->sortArcs(order);
    }
  }
  sorted_ = true;
  // Sorting moves arcs within their states, so the arcs recorded in contexts are void.
  if (set_) ++set_->generation;
  catchUp();
  if (!set_) (void)reindex();
}

void classtrans2::sortStateArcs(uint32_t) { zarn_fatal("Original classtrans sort is not implemented.\n"); }

int classtrans2::setEmbedded(int flag) { return std::exchange(embedded_, flag); }

// ---- Making one and setting its parts ----

RcPtr<classtrans2> zarn_classtrans2_new() { return makeRc<classtrans2>(); }
RcPtr<classtrans2> zarn_classtrans2_alloc() { return makeRc<classtrans2>(); }
bool zarn_is_classtrans2(const zarn_trans* t) { return asClass(t) != nullptr; }

ZarnStatus setMainNetwork(zarn_trans* given, const zarn_trans& t) {
  classtrans2* ct = asClass(given);
  if (!ct) return kNotAClassTransducer;
  ZarnOr<RcPtr<nanotrans>> made = zarnGuarded(ZarnComponent::Classtrans2, [&] {
    // Flattening comes before the conversion, so that the nano network already has its references
    // in states of their own when countReferences and arcsOut read it.
    const RcPtr<dynatrans> flat = flatten(t);
    return toNano(*flat, kMainWeightBits, zarn_input_symbols(t), zarn_output_symbols(t));
  });
  if (!made.ok()) return made.takeStatus();
  RcPtr<nanotrans> main = std::move(*made);
  RcPtr<nanotrans> previous = ct->main_;
  if (ZarnStatus adopted = ct->adoptMain(main); failed(adopted)) {
    (void)ct->adoptMain(std::move(previous));
    return adopted;
  }
  // Classes set before there was a main network, or over other tables, move onto its tables: only once it is taken,
  // so that a refused main leaves the classes' labels as they were.
  if (!ct->set_ || ct->sharedTable_) return {};
  for (const TransPtr& cls : ct->set_->classes) {
    if (cls) rebind(*cls, main->inputSymbols(), main->outputSymbols());
  }
  // The classes may now read their labels from other tables, so this transducer and the members
  // that share the set have to refresh.
  ++ct->set_->generation;
  return ct->reindex();
}

ZarnCode zarn_classtrans2_set_main(zarn_trans* ct, const zarn_trans& t) { return zarnCode(setMainNetwork(ct, t)); }

namespace {

// What set_class has changed, so that a failure can put it back, last change first.
class ClassUndo {
 public:
  explicit ClassUndo(ClassSet& set) : set_(set) {}

  // Sets the class of that name, and its weight when one is given.
  void put(std::string_view name, TransPtr cls, std::optional<float> weight) {
    const auto known = set_.number(name);
    const uint32_t number = known ? *known : set_.add(name);
    // Taken before the class is replaced, so it holds the former network and weight. For a new
    // name these are null and 0, and added makes undo drop the place instead.
    steps_.push_back({number, set_.classes[number], set_.weights[number], !known, String(name)});
    set_.classes[number] = std::move(cls);
    if (weight) set_.weights[number] = *weight;
    ++set_.generation;
  }

  void undo() {
    // Backwards, because dropLast takes the last place, and because a name put twice must end with
    // its first former network.
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
      if (step->added) {
        set_.dropLast(step->name);
      } else {
        set_.classes[step->number] = std::move(step->previous);
        set_.weights[step->number] = step->weight;
      }
    }
    steps_.clear();
    ++set_.generation;
  }

 private:
  struct Step {
    uint32_t number;
    TransPtr previous;
    float weight;
    bool added;
    String name;
  };
  ClassSet& set_;
  Vector<Step> steps_;
};

// A class transducer of another tree brings its classes (and theirs) into the set, under their names and with their
// weights, over the set's tables. Answers it and the nested members met, which are then to share the set.
Vector<RcPtr<classtrans2>> bringClassesOver(classtrans2& nested, const ClassSet* into, ClassUndo& changes,
                                            zarn_symtab* inputs, zarn_symtab* outputs) {
  Vector<RcPtr<classtrans2>> joining{RcPtr<classtrans2>(&nested)};
  // Held, so that no set goes while its classes are brought over.
  Vector<RcPtr<ClassSet>> foreign;
  if (nested.classSet()) foreign.emplace_back(nested.classSet());
  // foreign grows during the loop, so it is gone through by index. other refers to the set itself,
  // which foreign keeps alive, and stays good when the vector moves.
  for (size_t f = 0; f < foreign.size(); ++f) {
    const ClassSet& other = *foreign[f];
    other.names.forEach([&](const uhash::Entry& entry) {
      if (entry.value >= other.count() || !other.classes[entry.value]) return;
      const TransPtr& sub = other.classes[entry.value];
      changes.put(entry.key(), sub, other.weights[entry.value]);
      rebind(*sub, inputs, outputs);
      classtrans2* member = asClass(sub.get());
      if (!member || member->classSet() == into) return;
      joining.push_back(RcPtr<classtrans2>(member));
      ClassSet* theirs = member->classSet();
      // A set is taken once, so sets whose members refer to each other's do not keep the loop
      // going.
      if (theirs && std::ranges::find(foreign, theirs, &RcPtr<ClassSet>::get) == foreign.end()) {
        foreign.emplace_back(theirs);
      }
    });
  }
  return joining;
}

}  // namespace

ZarnStatus setClassNetwork(zarn_trans* given, std::string_view name, zarn_trans& t) {
  classtrans2* ct = asClass(given);
  if (!ct) return kNotAClassTransducer;
  classtrans2* nested = asClass(&t);
  // A class transducer cannot hold itself, nor the root of its own tree.
  if (nested == ct || (nested && nested->set_ == ct->set_ && !nested->sharedTable_)) return kLoop;
  if (!ct->set_) ct->joinClasses(makeRc<ClassSet>(), false);
  zarn_symtab* inputs = ct->main_ ? ct->main_->inputSymbols() : nullptr;
  zarn_symtab* outputs = ct->main_ ? ct->main_->outputSymbols() : nullptr;

  TransPtr cls(&t);
  if (t.kind() != TransKind::Nano && !nested) {
    ZarnOr<RcPtr<nanotrans>> converted = toNano(t, kMainWeightBits, inputs, outputs);
    if (!converted.ok()) return converted.takeStatus();
    cls = std::move(*converted);
  }

  ClassUndo changes(*ct->set_);
  Vector<RcPtr<classtrans2>> joining;
  if (nested && nested->set_ != ct->set_) joining = bringClassesOver(*nested, ct->set_.get(), changes, inputs, outputs);
  // Put after the classes brought over, so that the given network wins where one of them has the
  // same name.
  changes.put(name, cls, std::nullopt);
  rebind(*cls, inputs, outputs);

  // Sizing reads the references of the nested members by name and does not need them to have
  // joined yet. So they join after it has succeeded, and a refused class transducer still has its
  // own set.
  if (ZarnStatus indexed = ct->reindex(); failed(indexed)) {
    changes.undo();
    (void)ct->reindex();
    return indexed;
  }
  for (const RcPtr<classtrans2>& member : joining) member->joinClasses(ct->set_, true);
  ct->sorted_ = false;
  return {};
}

ZarnCode zarn_classtrans2_set_class(zarn_trans* ct, std::string_view name, zarn_trans& t) {
  return zarnCode(setClassNetwork(ct, name, t));
}

ZarnOr<TransPtr> classNetwork(const zarn_trans* given, const char* name) {
  const classtrans2* ct = asClass(given);
  if (!ct) return kNotAClassTransducer;
  if (!name) return TransPtr(ct->main());
  if (const ClassSet* set = ct->classSet()) {
    if (const auto c = set->number(name)) return set->classes[*c];
  }
  return TransPtr();
}

ZarnCode zarn_classtrans2_get_class(const zarn_trans* ct, const char* name, TransPtr& t) {
  return splitZarnResult(classNetwork(ct, name), t);
}

namespace {

constexpr ZarnError kWeightNotSupported = zarnError(ZarnKind::NotSupported, ZarnComponent::Classtrans2);
constexpr ZarnError kNoSuchClass = zarnError(ZarnKind::NoClass, ZarnComponent::Classtrans2);

}  // namespace

ZarnOr<float> classWeightOf(const zarn_trans* given, std::string_view name) {
  const classtrans2* ct = asClass(given);
  if (!ct) return kWeightNotSupported;
  const ClassSet* set = ct->classSet();
  const auto c = set ? set->number(name) : std::nullopt;
  if (!c) return kNoSuchClass;
  return set->weights[*c];
}

ZarnStatus setClassWeight(zarn_trans* given, std::string_view name, float weight) {
  classtrans2* ct = asClass(given);
  if (!ct) return kWeightNotSupported;
  ClassSet* set = ct->classSet();
  const auto c = set ? set->number(name) : std::nullopt;
  if (!c) return kNoSuchClass;
  // arcWeight reads this at each call, so the change shows at once in every transducer that shares
  // the set, and no generation is raised.
  set->weights[*c] = weight;
  return {};
}

ZarnCode zarn_classtrans2_class_weight(const zarn_trans* ct, std::string_view name, float* weight) {
  if (!weight) {
    return zarnCode(zarn_is_classtrans2(ct) ? zarnError(ZarnKind::NullTarget, ZarnComponent::Classtrans2)
                                            : kWeightNotSupported);
  }
  const ZarnOr<float> found = classWeightOf(ct, name);
  if (found.ok()) *weight = *found;
  return zarnCode(found);
}

ZarnCode zarn_classtrans2_set_class_weight(zarn_trans* ct, std::string_view name, float weight) {
  return zarnCode(setClassWeight(ct, name, weight));
}

// ---- Definition loops ----

namespace {

// A network and the class names that its main network refers to.
struct DefinitionRow {
  String name;  // Empty for the main network.
  Vector<String> labels;
};

Vector<String> referencedNames(const classtrans2& c) {
  Vector<String> labels;
  for (const classtrans2::LabelCount& ref : c.mainReferences()) labels.push_back(ref.name);
  return labels;
}

// Each class number's name: the first that the index gives it.
Vector<String> namesByNumber(const ClassSet& set) {
  Vector<String> names(set.count());
  set.names.forEach([&](const uhash::Entry& entry) {
    if (entry.value < names.size() && names[entry.value].empty()) names[entry.value] = String(entry.key());
  });
  return names;
}

// One row for the main network, one for each nested class, and one for the candidate, which stands in for a class of
// the same name.
Vector<DefinitionRow> definitionRows(const classtrans2& ct, std::string_view name, const classtrans2& candidate) {
  Vector<DefinitionRow> rows;
  rows.push_back({{}, referencedNames(ct)});
  if (const ClassSet* set = ct.classSet()) {
    Vector<String> names = namesByNumber(*set);
    for (uint64_t c = 0; c < set->count(); ++c) {
      const classtrans2* nested = asClass(set->classes[c].get());
      // Plain nano classes get no row, since their references are not entered and cannot close a
      // loop. The class to be replaced is left out, and so is the candidate, which gets its row
      // last under the new name.
      if (nested && nested != &candidate && names[c] != name) {
        rows.push_back({std::move(names[c]), referencedNames(*nested)});
      }
    }
  }
  rows.push_back({String(name), referencedNames(candidate)});
  return rows;
}

// Depth first from every row not yet finished, following each label to the rows of that name; reaching a row that is
// still open closes a loop.
class DefinitionWalk {
 public:
  explicit DefinitionWalk(const Vector<DefinitionRow>& rows) : rows_(rows), marks_(rows.size(), Mark::New) {}

  // The first loop met, as the names along it ("~A -> ~B -> ~A"; the main network has none).
  std::optional<String> findLoop() {
    for (size_t first = 0; first < rows_.size(); ++first) {
      if (marks_[first] != Mark::New) continue;
      if (std::optional<String> loop = walkFrom(first)) return loop;
    }
    return std::nullopt;
  }

 private:
  enum class Mark : uint8_t { New, Open, Done };
  struct Frame {
    size_t row;
    size_t label = 0;
    size_t next = 0;  // The row to try next for the label.
  };

  std::optional<String> walkFrom(size_t first) {
    stack_.assign(1, Frame{first});
    marks_[first] = Mark::Open;
    while (!stack_.empty()) {
      // Moves the frame's position on before a push can move the frames in memory, so that the row
      // goes on from there when it is on top again.
      const std::optional<size_t> to = nextReference(stack_.back());
      if (!to) {
        marks_[stack_.back().row] = Mark::Done;
        stack_.pop_back();
      } else if (marks_[*to] == Mark::Open) {
        return pathTo(*to);
      } else if (marks_[*to] == Mark::New) {
        marks_[*to] = Mark::Open;
        stack_.push_back({*to});
      }
    }
    return std::nullopt;
  }

  // The next row that the frame's labels name, label by label and row by row; none once its labels are done.
  std::optional<size_t> nextReference(Frame& frame) const {
    const DefinitionRow& row = rows_[frame.row];
    for (; frame.label < row.labels.size(); ++frame.label, frame.next = 0) {
      // Labels begin with "~", so the empty name of the main row matches none and the main network
      // is not reached from another row.
      const String& label = row.labels[frame.label];
      while (frame.next < rows_.size() && rows_[frame.next].name != label) ++frame.next;
      if (frame.next < rows_.size()) return frame.next++;
    }
    return std::nullopt;
  }

  String pathTo(size_t to) const {
    String text;
    // The whole stack is written, with the rows that lead to the loop: when main, ~C, ~A and ~B
    // are open and ~B refers to ~A, the text is "~C -> ~A -> ~B -> ~A".
    for (const Frame& frame : stack_) {
      if (rows_[frame.row].name.empty()) continue;
      text += rows_[frame.row].name;
      text += " -> ";
    }
    text += rows_[to].name;
    return text;
  }

  const Vector<DefinitionRow>& rows_;
  Vector<Mark> marks_;
  Vector<Frame> stack_;
};

}  // namespace

ZarnStatus checkClassLoop(const zarn_trans* given, std::string_view name, const zarn_trans& t) {
  const classtrans2* ct = asClass(given);
  if (!ct) return zarnError(ZarnKind::NotSupported);
  const classtrans2* candidate = asClass(&t);
  if (!candidate) return ZarnError::Ok;
  const Vector<DefinitionRow> rows = definitionRows(*ct, name, *candidate);
  if (const std::optional<String> loop = DefinitionWalk(rows).findLoop()) return ZarnStatus(kLoop, *loop);
  return ZarnError::Ok;
}

ZarnCode zarn_classtrans2_check_loop(const zarn_trans* ct, std::string_view name, const zarn_trans& t, String* path) {
  const ZarnStatus status = checkClassLoop(ct, name, t);
  if (path && status.hasMessage()) path->assign(status.message());
  return zarnCode(status);
}

// ---- Labels ----

uint64_t zarn_count_class_labels(const zarn_trans& t) { return countReferences(t).size(); }

void zarn_add_loops_after_words(zarn_trans& t, const char* input, const char* output, float weight) {
  i32hash done = new_i32hash(2 * zarn_num_states(t) + 16);
  // States are gathered first and the loops added at the end, since adding arcs during the visit
  // would change the network being walked.
  Vector<uint32_t> states;
  const auto once = [&](uint32_t state) {
    size_t slot = 0;
    if (done.find(state, slot) != i32hash::kNone) return;
    done.insert(state, 1, slot);
    states.push_back(state);
  };
  for (const uint32_t start : zarn_start_states(t)) once(start);
  zarn_visit_arcs(t, [&](const zarn_trans& walked, uint32_t arc, uint32_t, uint32_t target) {
    const char* in = zarn_arc_ilabel_text(walked, arc);
    // A target counts as the end of a word when its arc gives an output; arcs whose input is a
    // class or begins with "<" are passed over. A start state gets its loop in any case.
    if (isEpsilonText(zarn_arc_olabel_text(walked, arc)) || isClassText(in) || (in && in[0] == '<')) return;
    once(target);
  });
  for (const uint32_t state : states) zarn_add_arc(t, state, state, input, output, weight);
}

}  // namespace vrn
