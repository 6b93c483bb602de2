// An element: one instance of an element type in a tree of bins. A root belongs to its creator, and every other
// element to its bin. One that is still held elsewhere when its bin drops it is left as a root without settings.
#pragma once

#include <array>

#include "dataflow/element/registry.h"
#include "dataflow/element/tree.h"

namespace vrn {

struct DataFlowBin;
struct SettingWatches;

using DetailText = std::array<char, 256>;

enum class SchedulerState : uint8_t {
  Normal,
  Postponed,  // Not called, because the call would have overrun the deadline.
  Cut,        // Its last call ran into the deadline, and is to be resumed.
};

// In ticks of the dataflow clock. One thread writes them, and any may read.
struct PushTimes {
  std::atomic<uint64_t> longest = 0;
  std::atomic<uint64_t> last = 0;
  std::atomic<uint64_t> total = 0;
};

struct DataFlow {
  static constexpr const char* kRcName = "DataFlow";

  DataFlow(RcPtr<const DataFlowElement> elementType, DataFlow* parentBin, std::string_view name);
  ~DataFlow();
  DataFlow(const DataFlow&) = delete;
  DataFlow& operator=(const DataFlow&) = delete;

  bool isBin() const { return type->elementClass->index == ElementClass::Bin; }
  const ElementOps& ops() const { return type->ops; }

  // For "task.vad.energy" these are "energy" and "vad.energy". The relative name of a root is empty.
  const char* shortName() const { return fullName.c_str() + shortNameOffset; }
  const char* relativeName() const { return fullName.c_str() + relativeNameOffset; }

  Vector<DataFlowPort>& ports(Direction direction) { return direction == Direction::In ? inputs : outputs; }
  const Vector<DataFlowPort>& ports(Direction direction) const { return direction == Direction::In ? inputs : outputs; }

  RcPtr<const DataFlowElement> type;
  DataFlow* parent;
  RcPtr<DataFlowTree> tree;
  size_t slot = 0;  // In the parent; from 1.

  String fullName;
  size_t shortNameOffset = 0;
  size_t relativeNameOffset = 0;

  // In the order of the class; those of a bin are its channels.
  Vector<DataFlowPort> inputs;
  Vector<DataFlowPort> outputs;

  RcPtr<void> privateData;
  DataFlowBin* bin = nullptr;  // The private data of a bin.
  Owned<SettingWatches> watches;

  std::atomic<DataFlowRC> code = DataFlowRC::Ok;  // Written by dataFlowSetRC only.
  Owned<DetailText> detail;                       // A root has one; so has a bin whose elements run on a worker.

  PushTimes pushTimes;
  SchedulerState schedulerState = SchedulerState::Normal;
  uint8_t idleCalls = 0;  // Calls in a row that moved nothing.
};

// Creates an element in a bin, or a root. The result is kept in the parent.
DataFlowRC dataFlowNew(DataFlow* parent, std::string_view typeName, std::string_view name, RcPtr<DataFlow>& element);

// InvalidArgument, with a message for `reporter` if there is one, unless the name consists of [a-zA-Z0-9-].
DataFlowRC dataFlowCheckName(DataFlow* reporter, std::string_view name);

// Finds an element by a name relative to this one, as for settings: "." is its bin, and so is a null name.
DataFlowRC dataFlowFindElement(DataFlow& element, SettingName name, DataFlow*& found);

inline DataFlow& dataFlowGetRoot(const DataFlow& element) { return element.tree->root; }

inline void* dataFlowGetPrivate(const DataFlow& element) { return element.privateData.get(); }
inline void dataFlowSetPrivate(DataFlow& element, RcPtr<void> data) { element.privateData = std::move(data); }

// vmtInit, and then InitComplete.
DataFlowRC dataFlowInit(DataFlow& element);

DataFlowRC dataFlowSendEvent(DataFlow& element, DataFlowEvent event);

// Takes an element, and all inside it, out of its tree. For its bin, which then gives up its reference.
void dataFlowDetach(DataFlow& element);

}  // namespace vrn
