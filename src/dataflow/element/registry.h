// The process-wide registry of element types, and the open-source notices that come with them. Any thread may use it.
#pragma once

#include "core/base/memory.h"
#include "core/base/rc.h"
#include "dataflow/element/classes.h"
#include "dataflow/element/codes.h"
#include "dataflow/settings/setting.h"

namespace vrn {

class Element;
struct Setting;

// A row of a type's settings table.
struct SettingRow {
  Key key;
  // The container types that an object setting takes, in static storage. Empty: the key's own type, or else any.
  std::span<const char* const> acceptedTypes;
};

// Makes an instance of a type, which the engine then places in its tree. `context` is what the type was registered
// with, if anything.
using ElementFactory = RcPtr<Element> (*)(const void* context);

// An element type. Its texts are in static storage.
struct DataFlowElement {
  static constexpr const char* kRcName = "DataFlowElement";

  const DataFlowClass* elementClass;
  const char* name;
  const char* description;
  const char* linkName;  // The C name of its registration function.
  Vector<SettingRow> settings;
  ElementFactory make;
  RcPtr<void> context;
  std::span<const Setting> table;  // The rows that the base of element types acts on, in static storage.
  Vector<Key> keys;                // Those of the class and then those of the rows, each once.
};

// These answer 0, or the number of a DataFlowRC, since generated C passes their result on.

// The first registration of a name stays. The rows are copied; one for a key of the class only adds accepted types.
int registerElementType(ElementClass elementClass, const char* name, const char* description, const char* linkName,
                        std::span<const SettingRow> settings, ElementFactory make, std::span<const Setting> table = {},
                        RcPtr<void> context = nullptr);

// A later notice of the same project replaces the earlier one. The holder is not shown.
int dataFlowRegisterOssComponent(const char* project, const char* licence, const char* holder, const char* url);

// The notices of ONNX Runtime and of what it is built with, for each element type that runs models in it.
int registerOnnxRuntimeNotices();

int dataFlowRegistryInit();

// Also removes the clock. Elements that still exist keep their types alive.
void dataFlowRegistryFree();

// Null if no such type is registered.
RcPtr<const DataFlowElement> findType(std::string_view name);

// In the order of their names.
Vector<String> registeredTypeNames();
Vector<String> registeredNotices();

enum class ControlOperation : int { Call = 0 };

// Calls a registration function on behalf of the application.
int dataFlowControl(ControlOperation operation, int (*function)());

extern "C" [[gnu::visibility("default")]] int dataFlow_register_dataflowBin();

}  // namespace vrn
