// An element: one instance of an element type in a tree of bins. A root belongs to its creator, and every other
// element to its bin. One that is still held elsewhere when its bin drops it is left as a root without settings.
#pragma once

#include <array>
#include <initializer_list>

#include "core/base/fixed_text.h"
#include "dataflow/element/registry.h"
#include "dataflow/element/tree.h"

namespace vrn {

class Bin;
struct Setting;
struct SettingWatches;

using DetailText = FixedText<256>;

// How the sweep of a bin treats one of its elements. A plain element keeps the defaults; a bin sets its own.
struct SweepTraits {
  // Schedules elements of its own. It keeps its own time, so the sweep neither postpones it nor cuts it short for
  // lateness, and calls it again to go on with a push that was cut. The references on its channels belong to the
  // elements inside, and a flush reaches it, even without input, until a call of it moves nothing.
  bool schedulesOthers = false;
  // Has work inside that its ports do not show, on a worker: a call of it that moves nothing is no fault.
  bool hidesWork = false;
};

// In ticks of the dataflow clock. One thread writes them, and any may read.
struct PushTimes {
  std::atomic<uint64_t> longest = 0;
  std::atomic<uint64_t> last = 0;
  std::atomic<uint64_t> total = 0;
};

struct ElementInfo {
  ElementClass elementClass;
  const char* name;
  const char* description;
};

// What an element declares of one port. Unless it says more, a call gets one element at a time.
struct PortDeclaration {
  constexpr PortDeclaration chunks(size_t min, size_t max) const { return {direction, name, size, min, max, flags}; }
  constexpr PortDeclaration chunks(size_t count) const { return chunks(count, count); }

  constexpr PortDeclaration objects(bool on = true) const { return with(&PortFlags::objects, on); }
  constexpr PortDeclaration relays(bool on = true) const { return with(&PortFlags::relays, on); }

  // An optional port has a minimum count of 0.
  constexpr PortDeclaration optional(bool on = true) const {
    return chunks(on ? 0 : minCount, maxCount).with(&PortFlags::optional, on);
  }

  constexpr PortDeclaration with(bool PortFlags::*flag, bool on) const {
    PortDeclaration changed = *this;
    changed.flags.*flag = on;
    return changed;
  }

  Direction direction;
  const char* name;
  size_t size;  // Of one element, in bytes.
  size_t minCount = 1;
  size_t maxCount = 1;
  PortFlags flags = {};
};

struct Range;

// The slots of a bin, which its connections and its elements' `slot` count in. Slot 0 is the bin itself, and its
// elements follow from 1; an element that has no place in a bin, a root among them, has slot 0 too.
inline constexpr size_t kBinSlot = 0;
inline constexpr size_t kFirstElementSlot = 1;
inline constexpr size_t kNoSlot = 0;

// The base of every element type, the bin among them. The object is the element itself: the engine keeps its place in
// the tree, its ports and its kept code in the public members, and calls the type through the virtual operations.
class Element {
 public:
  static constexpr const char* kRcName = "DataFlow";
  using RcFamily = Element;

  Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  virtual ~Element();

  // Takes the element out of its tree before its type's members go, and then destroys it.
  static void rcDestroy(Element* element);

  // Gives a new element its type, its bin (null for a root) and its name. Once, before anything else.
  void place(RcPtr<const DataFlowElement> elementType, Element* parentBin, std::string_view name);

  bool isBin() const { return isBin_; }
  Bin* asBin() const;  // Null unless the element is a bin.

  // For "task.vad.energy" these are "energy" and "vad.energy". The relative name of a root is empty.
  const char* shortName() const { return fullName.c_str() + shortNameOffset; }
  const char* relativeName() const { return fullName.c_str() + relativeNameOffset; }

  Vector<DataFlowPort>& ports(Direction direction) { return direction == Direction::In ? inputs : outputs; }
  const Vector<DataFlowPort>& ports(Direction direction) const { return direction == Direction::In ? inputs : outputs; }

  // ---- The type's operations, as the engine calls them. Each is one virtual call.

  Status runCreate() { return create(); }
  Status runInit();  // Reports a required setting without a value first.
  Status runPush(PortSpan in, PortSpan out) { return push(in, out); }
  Status runEvent(DataFlowEvent event) { return onEvent(event); }
  Status runSetting(const char* name, DataFlowSetting& setting);
  void runBeforeLeaving() { beforeLeaving(); }

  RcPtr<const DataFlowElement> type;
  Element* parent = nullptr;
  RcPtr<DataFlowTree> tree;
  size_t slot = kNoSlot;  // In the parent.

  String fullName;
  size_t shortNameOffset = 0;
  size_t relativeNameOffset = 0;

  // In the order of the class; those of a bin are its channels.
  Vector<DataFlowPort> inputs;
  Vector<DataFlowPort> outputs;

  Owned<SettingWatches> watches;

  std::atomic<DataFlowRC> code = DataFlowRC::Ok;  // Written by dataFlowSetRC only.
  Owned<DetailText> detail;                       // A root has one; so has a bin whose elements run on a worker.

  PushTimes pushTimes;
  SweepTraits sweepTraits;
  uint8_t idleCalls = 0;  // Calls in a row that moved nothing.

 protected:
  // Once, when the element's settings exist and before any value arrives.
  virtual Status create() { return {}; }

  // Before the first run and after each invalidation, if all required settings have values. Declares every port.
  virtual Status init() { return {}; }

  // One call of the scheduler, with the ports in the order of the class. Sets `moved` on each port that it uses.
  virtual Status push(PortSpan /*inputs*/, PortSpan /*outputs*/) { return {}; }

  virtual Status onEvent(DataFlowEvent /*event*/) { return {}; }

  // Once an element that watches settings is about to leave its tree, while its settings and those of the tree are
  // still there: for what its watching must undo in settings that outlive it. An element that watches none is not
  // called.
  virtual void beforeLeaving() {}

  // A write or read of something that is not in the type's table: a key of the class, or a subscription by its store
  // key. `name` is local to the element, except that a subscription gives the store key.
  virtual Status onOtherSetting(const char* /*name*/, DataFlowSetting& /*setting*/) {
    return DataFlowRC::SettingNotFound;
  }

  // The element, for the engine's operations, which may change its kept state even from a const member.
  Element& flow() const { return const_cast<Element&>(*this); }

  static constexpr PortDeclaration input(const char* name, size_t size) { return {Direction::In, name, size}; }
  static constexpr PortDeclaration output(const char* name, size_t size) { return {Direction::Out, name, size}; }
  Status declare(std::initializer_list<PortDeclaration> ports) const;

  // Sizes come from models, and running out of heap is fatal. This answers NoMemory for an array that is beyond
  // reason, and `declare` does the same for the element of a port.
  Status checkAllocation(uint64_t count, size_t elementSize) const;

  // For settings that are required only at times. Reports the first without a value.
  Status require(std::initializer_list<Key> keys) const;
  bool isSet(Key key) const;

  // The test behind Setting::within, for values that can be judged only at initialisation.
  Status check(Key key, double value, const Range& range) const;

  // A failure of this element, described with its full name.
  [[gnu::format(printf, 3, 4)]] Status fail(DataFlowRC rc, const char* pattern, ...) const;

  // Calls the handler that one of the element's own settings holds, if it holds one.
  DataFlowRC raise(Key handler) const;

  void invalidate() const;

 private:
  Status write(const Setting& row, size_t index, const DataFlowSetting& setting);

  bool isBin_ = false;  // Of the type's class.
};

constexpr bool isReset(DataFlowEvent event) {
  return event == DataFlowEvent::ResetPartial || event == DataFlowEvent::ResetFull;
}

// Replace the detail text that serves the element with a text as it is.
void dataFlowSetErrorText(Element& element, std::string_view text);

// Keeps the message of a status, if it has one, as the element's detail text, and gives back its code.
inline DataFlowRC takeStatus(Element& element, const Status& status) {
  if (status.hasMessage()) [[unlikely]]
    dataFlowSetErrorText(element, status.message());
  return status.code();
}

// Creates an element in a bin, or a root. The result is kept in the parent.
DataFlowRC dataFlowNew(Element* parent, std::string_view typeName, std::string_view name, RcPtr<Element>& element);

// InvalidArgument, with a message for `reporter` if there is one, unless the name consists of [a-zA-Z0-9-].
DataFlowRC checkElementName(Element* reporter, std::string_view name);

// Finds an element by a name relative to this one, as for settings: "." is its bin, and so is a null name.
DataFlowRC dataFlowFindElement(Element& element, SettingName name, Element*& found);

inline Element& dataFlowGetRoot(const Element& element) { return element.tree->root; }

// The type's initialisation, and then InitComplete.
DataFlowRC dataFlowInit(Element& element);

DataFlowRC dataFlowSendEvent(Element& element, DataFlowEvent event);

// Takes an element, and all inside it, out of its tree. For its bin, which then gives up its reference.
void detachElement(Element& element);

}  // namespace vrn
