// The process-wide registry of element types, and the open-source notices that come with them. Any thread may use it.
#pragma once

#include "core/base/memory.h"
#include "core/base/rc.h"
#include "dataflow/element/classes.h"
#include "dataflow/element/codes.h"
#include "dataflow/settings/setting.h"

namespace vrn {

struct DataFlow;

// A row of a type's settings table.
struct SettingRow {
  Key key;
  // The container types that an object setting takes, in static storage. Empty: the key's own type, or else any.
  std::span<const char* const> acceptedTypes;
};

// What an element type does. All five are required.
struct ElementOps {
  // Once, when the element's settings exist: makes the private data.
  DataFlowRC (*vmtCreate)(DataFlow& element);
  DataFlowRC (*vmtEvent)(DataFlow& element, DataFlowEvent event);
  // Before the first run and after every invalidation: declares every named port.
  DataFlowRC (*vmtInit)(DataFlow& element);
  DataFlowRC (*vmtPush)(DataFlow& element, PortSpan inputs, PortSpan outputs);
  // Takes or refuses a written value, or answers a read request. `name` is local to the element, except that a
  // subscription gives the store key. A key that is not the element's is answered with SettingNotFound.
  DataFlowRC (*vmtSetting)(DataFlow& element, const char* name, DataFlowSetting& setting);
};

// An element type. Its texts are in static storage.
struct DataFlowElement {
  static constexpr const char* kRcName = "DataFlowElement";

  const DataFlowClass* elementClass;
  const char* name;
  const char* description;
  const char* linkName;  // The C name of its registration function.
  Vector<SettingRow> settings;
  ElementOps ops;
  Vector<Key> keys;  // Those of the class and then those of the rows, each once.
};

// These answer 0, or the number of a DataFlowRC, since generated C passes their result on.

// The first registration of a name stays. The rows are copied; one for a key of the class only adds accepted types.
int dataFlowRegisterElement(ElementClass elementClass, const char* name, const char* description, const char* linkName,
                            std::span<const SettingRow> settings, const ElementOps& ops);

// A later notice of the same project replaces the earlier one. The holder is not shown.
int dataFlowRegisterOssComponent(const char* project, const char* licence, const char* holder, const char* url);

int dataFlowRegistryInit();

// Also removes the clock. Elements that still exist keep their types alive.
void dataFlowRegistryFree();

// Null if no such type is registered.
RcPtr<const DataFlowElement> dataFlowFindType(std::string_view name);

// In the order of their names.
Vector<String> dataFlowTypeNames();
Vector<String> dataFlowNotices();

enum class ControlOperation : int { Call = 0 };

// Calls a registration function on behalf of the application.
int dataFlowControl(ControlOperation operation, int (*function)());

extern "C" [[gnu::visibility("default")]] int dataFlow_register_dataflowBin();

}  // namespace vrn
