#include "dataflow/element/element.h"

#include <cstring>

namespace vrn {
namespace {

bool namesTheKey(std::string_view message) { return message.find("%s") != std::string_view::npos; }

bool printsAnInteger(std::string_view message) {
  return message.find("%i") != std::string_view::npos || message.find("%d") != std::string_view::npos;
}

// A range's message is a constant of this library, and its conversions are matched to the arguments by the caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename Number>
void describeRefusal(Element& flow, Key key, const char* message, Number value) {
  if (namesTheKey(message)) {
    dataFlowDescribeError(flow, message, keyName(key), value);
  } else {
    dataFlowDescribeSettingError(flow, key, message, value);
  }
}
#pragma GCC diagnostic pop

}  // namespace

Vector<SettingRow> settingRowsOf(std::span<const Setting> table) {
  Vector<SettingRow> rows;
  for (const Setting& row : table) {
    for (size_t i = 0; i < row.familySize; ++i) rows.push_back({keyAt(row.key, i), row.acceptedTypes});
  }
  return rows;
}

Status Element::runInit() {
  for (const Setting& row : type->table) {
    if (!row.isRequired) continue;
    for (size_t i = 0; i < row.familySize; ++i) VRN_TRY(dataFlowRequireConfig(*this, keyAt(row.key, i)));
  }
  return init();
}

Status Element::runSetting(const char* name, DataFlowSetting& setting) {
  for (const Setting& row : type->table) {
    const auto index = static_cast<size_t>(toInt(setting.key->index) - toInt(row.key));
    if (index >= row.familySize) continue;
    if (std::strcmp(name, setting.key->name) != 0) break;  // Another element's setting of the same kind.
    if (!setting.readRequest) return write(row, index, setting);
    return row.read ? row.read(*this, setting) : Status();
  }
  return onOtherSetting(name, setting);
}

Status Element::write(const Setting& row, size_t index, const DataFlowSetting& setting) {
  if (row.range.message) {
    double number = 0;
    takeValue(setting, number);
    VRN_TRY(check(setting.key->index, number, row.range));
  }
  if (row.write) VRN_TRY(row.write(*this, index, setting));
  if (row.isInvalidating) invalidate();
  return row.changed ? row.changed(*this) : Status();
}

Status Element::check(Key key, double value, const Range& range) const {
  if (value >= range.min && value <= range.max && (!range.allows || range.allows(value))) return {};
  if (printsAnInteger(range.message)) {
    describeRefusal(flow(), key, range.message, saturate32(value));
  } else {
    describeRefusal(flow(), key, range.message, value);
  }
  return range.rc;
}

Status Element::declare(std::initializer_list<PortDeclaration> ports) const {
  for (const PortDeclaration& port : ports) {
    if (port.size != USE_PEER_ELEMENT_SIZE) VRN_TRY(checkAllocation(1, port.size));
    VRN_TRY(dataFlowDeclarePort(flow(), port.direction, port.name, port.size, port.minCount, port.maxCount));
    VRN_TRY(dataFlowSetPortFlags(flow(), port.direction, port.name, port.flags));
  }
  return {};
}

Status Element::checkAllocation(uint64_t count, size_t elementSize) const {
  constexpr uint64_t kMaxBytes = 1 << 30;
  if (elementSize == 0 || count <= kMaxBytes / elementSize) return {};
  return fail(DataFlowRC::NoMemory, "Cannot hold %" PRIu64 " x %zu bytes.", count, elementSize);
}

Status Element::require(std::initializer_list<Key> keys) const {
  for (const Key key : keys) VRN_TRY(dataFlowRequireConfig(flow(), key));
  return {};
}

Status Element::fail(DataFlowRC rc, const char* pattern, ...) const {
  va_list arguments;
  va_start(arguments, pattern);
  Status status = Status::describeV(rc, fullName.c_str(), pattern, arguments);
  va_end(arguments);
  return status;
}

}  // namespace vrn
