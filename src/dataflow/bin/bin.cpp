// The element type "dataflow-bin": its creation, its own settings and its initialisation.

#include "dataflow/bin/bin.h"

#include "core/base/units.h"
#include "dataflow/element/clock.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"

namespace vrn {
namespace {

constexpr const char* kConfigTypes[] = {containerType<BinConfig>().name};

// The bin answers for the settings listed here and forwards the others. A key added to this table
// is no longer forwarded, and needs a case in writeOwnSetting to be writable.
constexpr SettingRow kSettings[] = {
    {Key::Config, kConfigTypes}, {Key::AutoFlush},         {Key::BufferOversize}, {Key::PushBufferBacklog},
    {Key::PushBufferSize},       {Key::PushDurationLimit}, {Key::Threaded},
};

DataFlowRC reportRunning(Element& bin, const char* what) {
  return failWith(bin, DataFlowRC::SettingNotAvailable, "%s cannot be modified while a session is running.", what);
}

bool hasLiveWorker(const Bin& bin) { return bin.threaded && bin.running; }

// A bin is in use during a push, while something holds it, or while its worker lives. Nested bins
// count only while this bin is running, and are searched to any depth.
bool isInUse(const Bin& bin) {
  const auto isUsedBin = [](const RcPtr<Element>& child) { return child->asBin() && isInUse(binOf(*child)); };
  return bin.inPush || bin.holds != 0 || hasLiveWorker(bin) ||
         (bin.running && std::ranges::any_of(bin.children, isUsedBin));
}

// ---- Settings.

DataFlowRC checkFlag(Element& bin, const char* name, int32_t value) {
  if (value == 0 || value == 1) return DataFlowRC::Ok;
  return failWith(bin, DataFlowRC::OutOfRange, "%s value must be 0 or 1, not %i.", name, value);
}

uint64_t ticksOf(double milliseconds) {
  const double ticks = milliseconds / kMsPerSecond * clockTicksPerSecond();
  // Converting a double that does not fit the integer type is undefined, so anything from 2^64 up,
  // infinity included, becomes the largest count.
  return ticks < 0x1p64 ? static_cast<uint64_t>(ticks) : UINT64_MAX;
}

// For the two settings that shape a bin's worker and its buffers.
template <typename Value>
DataFlowRC reshape(Element& bin, const char* name, Value& member, Value value) {
  // Checked before the values are compared, so even writing the present value is refused during a
  // session.
  if (binOf(bin).running) return reportRunning(bin, name);
  // Only a real change invalidates the bin.
  if (std::exchange(member, value) != value) dataFlowInvalidate(bin);
  return DataFlowRC::Ok;
}

DataFlowRC writeOwnSetting(Element& bin, Key key, const SettingValue& value) {
  Bin& inside = binOf(bin);
  const char* name = keyName(key);
  const int32_t number = value.integer;
  switch (key) {
    case Key::Config:
      return applyConfig(bin, value.object());
    case Key::AutoFlush:
      VRN_TRY(checkFlag(bin, name, number));
      inside.autoFlush = number != 0;
      return DataFlowRC::Ok;
    case Key::Threaded:
      VRN_TRY(checkFlag(bin, name, number));
      return reshape(bin, name, inside.threaded, number != 0);
    case Key::BufferOversize:
      if (number <= 0) return failWith(bin, DataFlowRC::OutOfRange, "%s value must be > 0, not %i.", name, number);
      return reshape(bin, name, inside.bufferOversize, number);
    case Key::PushBufferSize:
      if (number <= 0) return failWith(bin, DataFlowRC::OutOfRange, "%s value must be >0 not %i.\n", name, number);
      // Stored without the running check of reshape, so it can change during a session.
      inside.pushBufferSize = number;
      return DataFlowRC::Ok;
    case Key::PushDurationLimit:
      // Written as a negation so that NaN, which fails every comparison, is refused too.
      if (!(value.real >= 0)) {
        return failWith(bin, DataFlowRC::OutOfRange, "%s value must be >=0, not %f.\n", name, value.real);
      }
      inside.pushDurationLimit = ticksOf(value.real);
      return DataFlowRC::Ok;
    // PushBufferBacklog ends up here: it is in the table to be read, and has no case for writing.
    default:
      return DataFlowRC::SettingNotFound;
  }
}

// ---- Initialisation.

void undeclarePorts(Element& element) {
  // Size 0 marks a port as undeclared, which is what checkDeclared looks for after the element's
  // init.
  for (DataFlowPort& port : element.inputs) port.elementSize = 0;
  for (DataFlowPort& port : element.outputs) port.elementSize = 0;
}

DataFlowRC checkDeclared(Element& element, Direction direction) {
  for (const DataFlowPort& port : element.ports(direction)) {
    // Ports without a name are not required to be declared.
    if (!port.name() || port.elementSize != 0) continue;
    return failWith(element, DataFlowRC::InitIncomplete, "Buffer for %schannel \"%s\" was not initialized.",
                    direction == Direction::In ? "" : "output ", port.name());
  }
  return DataFlowRC::Ok;
}

DataFlowRC initElement(Element& element) {
  // Must come before runInit, or sizes left from an earlier initialisation would hide a port that
  // the element no longer declares.
  undeclarePorts(element);
  element.idleCalls = 0;
  dataFlowClearError(element);
  if (const DataFlowRC rc = dataFlowSetRC(element, takeStatus(element, element.runInit())); failed(rc)) {
    dataFlowSetRootErrorText(element, dataFlowGetErrorText(element));
    return rc;
  }
  VRN_TRY(checkDeclared(element, Direction::In));
  return checkDeclared(element, Direction::Out);
}

}  // namespace

Bin::~Bin() {
  dropElements(*this);
  // Matches the increment in create, so the tree's count drops only for a bin that is still part
  // of it.
  if (isCounted_) --tree->uninitialisedBins;
}

// Initialises the elements in slot order, then connects them, since the connections come after
// every port has its size. The first step that fails ends the call with its code.
DataFlowRC dataFlowBinInit(Element& bin) {
  VRN_TRY(dataFlowRequireConfig(bin, Key::Config));
  Bin& inside = binOf(bin);
  // Refused during a push, because the next step releases the bin's buffers.
  if (inside.inPush) return reportRunning(bin, keyName(Key::Config));

  dataFlowBinReleaseBuffers(inside);
  // For a bin inside another, initElement does this before it runs the init.
  if (!bin.parent) undeclarePorts(bin);
  // The counted pointer keeps an element alive through its own init even if that replaces the
  // bin's contents, and slotCount is read anew each round for the same reason.
  for (size_t slot = kFirstElementSlot; slot < inside.slotCount(); ++slot) {
    const RcPtr<Element> element = &inside.element(slot);  // It may load a model into this very bin.
    VRN_TRY(initElement(*element));
  }
  VRN_TRY(dataFlowBinConnectAll(bin));
  VRN_TRY(prepareBin(bin));
  // Set before the tracing and taken back if that fails, so a failed call does not leave the bin
  // marked as initialised.
  setInitialised(inside, true);
  const DataFlowRC rc = traceObjects(bin);
  if (failed(rc)) setInitialised(inside, false);
  return rc;
}

bool isBinSetting(std::string_view name) {
  return std::ranges::any_of(kSettings, [&](const SettingRow& row) { return name == keyName(row.key); });
}

// A setting without a value is accepted and ignored, whoever it belongs to. Names outside the
// table go to forwardSetting, and writes to writeOwnSetting. What remains is a read, whose backlog
// is capped at INT32_MAX to fit the integer.
DataFlowRC dataFlowBinApplySetting(Element& bin, const char* name, DataFlowSetting& setting) {
  if (!setting.hasValue) return DataFlowRC::Ok;
  if (!isBinSetting(name)) return forwardSetting(bin, name, setting);
  if (!setting.readRequest) return writeOwnSetting(bin, setting.key->index, setting.value);

  // The backlog is the only one that is computed.
  setting.value.integer = static_cast<int32_t>(std::min<uint64_t>(backlogOf(binOf(bin)), INT32_MAX));
  return DataFlowRC::Ok;
}

DataFlowRC requireIdle(Element& bin, const char* what) {
  bool isBusy = binOf(bin).configuring || isInUse(binOf(bin));
  // A worker of any enclosing bin makes this one busy too, however far up it is. A bin without a
  // slot is not checked against its parents.
  for (const Element* outer = bin.parent; outer && bin.slot != kNoSlot; outer = outer->parent) {
    isBusy = isBusy || hasLiveWorker(binOf(*outer));
  }
  return isBusy ? reportRunning(bin, what) : DataFlowRC::Ok;
}

// Counts the bin as uninitialised from the start and gives it a default configuration, so there is
// a record before the caller sets one.
Status Bin::create() {
  ++tree->uninitialisedBins;
  isCounted_ = true;
  dataFlowBinStoreConfig(*this, makeObject(newRecord<BinConfig>()));  // Applied when the watcher is attached.
  return {};
}

Status Bin::init() { return dataFlowBinInit(*this); }
Status Bin::push(PortSpan inputs, PortSpan outputs) { return dataFlowBinPush(*this, inputs, outputs); }
Status Bin::onEvent(DataFlowEvent event) { return dataFlowBinEvent(*this, event); }
Status Bin::onOtherSetting(const char* name, DataFlowSetting& setting) {
  return dataFlowBinApplySetting(*this, name, setting);
}

int dataFlow_register_dataflowBin() {
  // Here __func__ passes on this function's own name, so renaming the function changes what is
  // registered.
  return registerElementType(ElementClass::Bin, kBinTypeName, "dataflow bin", __func__, kSettings,
                             [](const void*) { return RcPtr<Element>(makeRc<Bin>()); });
}

}  // namespace vrn
