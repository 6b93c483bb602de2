#include "dataflow/element/element.h"

#include <cstring>

namespace vrn {
namespace {

Element& stateOf(const DataFlow& flow) { return *static_cast<Element*>(dataFlowGetPrivate(flow)); }

bool namesTheKey(std::string_view message) { return message.find("%s") != std::string_view::npos; }

bool printsAnInteger(std::string_view message) {
  return message.find("%i") != std::string_view::npos || message.find("%d") != std::string_view::npos;
}

// A range's message is a constant of this library, and its conversions are matched to the arguments by the caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename Number>
void describeRefusal(DataFlow& flow, Key key, const char* message, Number value) {
  if (namesTheKey(message)) {
    dataFlowDescribeError(flow, message, keyName(key), value);
  } else {
    dataFlowDescribeSettingError(flow, key, message, value);
  }
}
#pragma GCC diagnostic pop

}  // namespace

int Element::registerType(const ElementInfo& info, const char* linkName, Table table, DataFlowRC (*create)(DataFlow&)) {
  Vector<SettingRow> rows;
  for (const Setting& row : table) {
    for (size_t i = 0; i < row.familySize; ++i) rows.push_back({keyAt(row.key, i), row.acceptedTypes});
  }
  const ElementOps ops{
      .vmtCreate = create,
      .vmtEvent = [](DataFlow& flow, DataFlowEvent event) { return stateOf(flow).onEvent(event); },
      .vmtInit = [](DataFlow& flow) { return stateOf(flow).checkAndInit(); },
      .vmtPush = [](DataFlow& flow, PortSpan inputs, PortSpan outputs) { return stateOf(flow).push(inputs, outputs); },
      .vmtSetting = [](DataFlow& flow, const char* name,
                       DataFlowSetting& setting) { return stateOf(flow).onSetting(name, setting); },
  };
  return dataFlowRegisterElement(info.elementClass, info.name, info.description, linkName, rows, ops);
}

DataFlowRC Element::attach(DataFlow& flow, const RcPtr<Element>& element, Table table) {
  element->flow_ = &flow;
  element->table_ = table;
  dataFlowSetPrivate(flow, element);
  return element->create();
}

DataFlowRC Element::checkAndInit() {
  for (const Setting& row : table_) {
    if (row.isRequired) VRN_TRY(dataFlowRequireConfig(flow(), row.key));
  }
  return init();
}

DataFlowRC Element::onSetting(const char* name, DataFlowSetting& setting) {
  for (const Setting& row : table_) {
    const auto index = static_cast<size_t>(toInt(setting.key->index) - toInt(row.key));
    if (index >= row.familySize) continue;
    if (std::strcmp(name, setting.key->name) != 0) break;  // Another element's setting of the same kind.
    if (!setting.readRequest) return write(row, index, setting);
    return row.read ? row.read(*this, setting) : DataFlowRC::Ok;
  }
  return onOtherSetting(name, setting);
}

DataFlowRC Element::write(const Setting& row, size_t index, const DataFlowSetting& setting) {
  if (row.range.message) {
    double number = 0;
    takeValue(setting, number);
    VRN_TRY(check(setting.key->index, number, row.range));
  }
  if (row.write) VRN_TRY(row.write(*this, index, setting, flow()));
  if (row.isInvalidating) invalidate();
  return row.changed ? row.changed(*this) : DataFlowRC::Ok;
}

DataFlowRC Element::check(Key key, double value, const Range& range) const {
  if (value >= range.min && value <= range.max && (!range.allows || range.allows(value))) return DataFlowRC::Ok;
  if (printsAnInteger(range.message)) {
    describeRefusal(flow(), key, range.message, saturate32(value));
  } else {
    describeRefusal(flow(), key, range.message, value);
  }
  return range.rc;
}

DataFlowRC Element::declare(std::initializer_list<PortDeclaration> ports) const {
  for (const PortDeclaration& port : ports) {
    if (port.size != USE_PEER_ELEMENT_SIZE) VRN_TRY(checkAllocation(1, port.size));
    VRN_TRY(dataFlowDeclarePort(flow(), port.direction, port.name, port.size, port.minCount, port.maxCount));
    VRN_TRY(dataFlowSetPortFlags(flow(), port.direction, port.name, port.flags));
  }
  return DataFlowRC::Ok;
}

DataFlowRC Element::checkAllocation(uint64_t count, size_t elementSize) const {
  constexpr uint64_t kMaxBytes = 1 << 30;
  if (elementSize == 0 || count <= kMaxBytes / elementSize) return DataFlowRC::Ok;
  return fail(DataFlowRC::NoMemory, "Cannot hold %" PRIu64 " x %zu bytes.", count, elementSize);
}

DataFlowRC Element::require(std::initializer_list<Key> keys) const {
  for (const Key key : keys) VRN_TRY(dataFlowRequireConfig(flow(), key));
  return DataFlowRC::Ok;
}

DataFlowRC Element::fail(DataFlowRC rc, const char* pattern, ...) const {
  va_list arguments;
  va_start(arguments, pattern);
  dataFlowDescribeErrorV(flow(), pattern, arguments);
  va_end(arguments);
  return rc;
}

}  // namespace vrn
