// "config-select": switches a bin between stored configurations, and restarts an element without losing the time.
//
// A stored configuration is a setting, named by a prefix and an operating point or a mode, whose "keyed/stream" holds a
// model. Selecting it loads that model into the bin.
#include "core/base/units.h"
#include "core/container/keyed_values.h"
#include "core/stream/memory_streams.h"
#include "dataflow/element/element.h"

namespace vrn {
namespace {

constexpr int32_t kLastOfferedPoint = 20;
constexpr int32_t kLastPrunedPoint = 21;
constexpr int32_t kNoPoint = 0;

String pointLabel(int32_t point) { return format("%" PRId32, point); }

class ConfigSelect final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Config, "config-select", "configuration selector"};

  static constexpr auto settings() {
    return settingTable(
        setting<&ConfigSelect::binName_>(Key::BinName).accepts<KeyedString>().required(),
        setting<&ConfigSelect::bufferName_>(Key::BufferName).accepts<KeyedString>(),
        setting<&ConfigSelect::setMode>(Key::Mode).accepts<KeyedString>().heldIn<&ConfigSelect::mode_>(),
        setting<&ConfigSelect::prefix_>(Key::Prefix).accepts<KeyedString>().required(),
        setting<&ConfigSelect::setResetSlot>(Key::ResetSlot).accepts<KeyedString>().heldIn<&ConfigSelect::resetSlot_>(),
        result<&ConfigSelect::readAvailablePoint>(Key::AvailablePoint),
        setting<&ConfigSelect::setPoint>(Key::OperatingPoint)
            .within(kNotNegative.saying("%s must be >=0, not %i"))
            .heldIn<&ConfigSelect::point_>(),
        result<&ConfigSelect::newIterator>(Key::OperatingPointIterator),
        setting<&ConfigSelect::startOffsetMs_>(Key::StartOffsetMs));
  }

 private:
  class PointIterator final : public DataFlowIterator {
   public:
    explicit PointIterator(ConfigSelect& selector) : selector_(selector), owner_(&selector.flow()) {}
    ~PointIterator() override { selector_.availablePoint_ = kNoPoint; }

    DataFlowRC first(Element& element, bool& hasItem) override {
      point_ = kNoPoint;
      return next(element, hasItem);
    }

    DataFlowRC next(Element& /*element*/, bool& hasItem) override {
      hasItem = false;
      while (!hasItem && point_ < kLastOfferedPoint) hasItem = selector_.isDefined(++point_);
      selector_.availablePoint_ = hasItem ? point_ : kNoPoint;
      return DataFlowRC::Ok;
    }

   private:
    ConfigSelect& selector_;
    RcPtr<Element> owner_;  // Keeps the selector alive.
    int32_t point_ = kNoPoint;
  };

  // ---- Selecting.

  Status init() override { return activate(); }

  Status activate() { return std::exchange(active_, true) ? DataFlowRC::Ok : apply(); }

  Status setMode(std::optional<String> mode) { return change(mode_, std::move(mode), &ConfigSelect::apply); }
  Status setPoint(std::optional<int32_t> point) { return change(point_, point, &ConfigSelect::apply); }
  Status setResetSlot(std::optional<String> name) {
    return change(resetSlot_, std::move(name), &ConfigSelect::restartSlot);
  }

  // A value that cannot take effect is refused.
  template <typename Value>
  Status change(Value& member, Value value, Status (ConfigSelect::*takeEffect)()) {
    const RcPtr<Element> self = &flow();
    std::swap(member, value);
    Status rc = (this->*takeEffect)();
    if (failed(rc)) member = std::move(value);
    return rc;
  }

  Status apply() {
    if (!active_ || (!mode_ && !point_)) return DataFlowRC::Ok;
    if (loading_) return fail(DataFlowRC::Failed, "A stored configuration cannot select another.");
    VRN_TRY(require({Key::BinName, Key::Prefix}));

    RecordRef<KeyedStream> stored;
    VRN_TRY(mode_ ? find(Key::Mode, *mode_, stored) : find(Key::OperatingPoint, pointLabel(*point_), stored));
    Element* found = nullptr;
    VRN_TRY(dataFlowFindElement(flow(), binName_, found));

    // What is loaded can replace its own bytes, and remove the bin or this element.
    const RcPtr<Element> self = &flow();
    const RcPtr<Element> bin = found;
    const std::span<const uint8_t> model = valuesOf(*stored);
    loading_ = true;
    const DataFlowRC rc = dataFlowLoad(*bin, streamFromMemory(model.data(), model.size(), StreamMode::Read));
    loading_ = false;
    return rc;
  }

  Status find(Key kind, const String& label, RecordRef<KeyedStream>& stored) const {
    String name = prefix_ + label;
    if (name.size() > StoreKey::kMaxLength) return fail(DataFlowRC::Failed, "Setting path is too long.");
    if (name.ends_with('.')) name.pop_back();

    RcPtr<CntrObj> object;
    if (dataFlowHasSetting(flow(), name)) {
      if (const DataFlowRC rc = dataFlowGetObject(flow(), name, object); rc != DataFlowRC::NoValue) VRN_TRY(rc);
      dataFlowClearError(flow());
    }
    if (!object) return fail(DataFlowRC::ConfigMissing, "%s %s is not defined.", keyName(kind), label.c_str());
    stored = RecordRef<KeyedStream>(object);
    if (stored) return DataFlowRC::Ok;
    return fail(DataFlowRC::Failed, "Unexpected container type for %s: %s", name.c_str(), object->typeName());
  }

  // ---- The points on offer.

  bool isDefined(int32_t point) const {
    RecordRef<KeyedStream> stored;
    if (failed(find(Key::OperatingPoint, pointLabel(point), stored))) dataFlowClearError(flow());
    return static_cast<bool>(stored);
  }

  RcPtr<DataFlowIterator> newIterator() { return makeRc<PointIterator>(*this); }

  Status readAvailablePoint(int32_t& point) const {
    point = availablePoint_;
    if (point != kNoPoint) return DataFlowRC::Ok;
    return fail(DataFlowRC::SettingNotAvailable,
                "Result setting \"%s\" is not available, valid only during operating-point-iterator callbacks.",
                keyName(Key::AvailablePoint));
  }

  void prune() const {
    for (int32_t point = 1; point <= kLastPrunedPoint; ++point) {
      const String name = prefix_ + pointLabel(point);
      if (point == point_ || !dataFlowHasSetting(flow(), name)) continue;
      if (failed(dataFlowSetObject(flow(), name, nullptr))) dataFlowClearError(flow());
    }
  }

  // ---- Events.

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::LoadComplete) return activate();
    if (event == DataFlowEvent::Prune) prune();
    return isReset(event) ? restartSlot() : DataFlowRC::Ok;
  }

  Status restartSlot() {
    if (!active_ || !resetSlot_ || restarting_) return DataFlowRC::Ok;
    Element* slot = nullptr;
    VRN_TRY(dataFlowFindElement(flow(), *resetSlot_, slot));
    restarting_ = true;  // The event comes back here if the slot holds this element.
    dataFlowSendEvent(*slot, DataFlowEvent::ResetPartial);
    restarting_ = false;
    dataFlowClearError(*slot);
    return bufferName_ ? carryTimeTo(*slot, *bufferName_) : DataFlowRC::Ok;
  }

  // The slot's times go on from the audio that the buffer has seen.
  Status carryTimeTo(Element& slot, const String& bufferName) const {
    int32_t rate = 0;
    VRN_TRY(dataFlowGetInt(slot, keyName(Key::SamplesPerSecond), rate));
    if (rate == 0) return DataFlowRC::Ok;
    double samples = 0;
    VRN_TRY(dataFlowGetDouble(flow(), dataFlowJoinKey(bufferName, Key::ElementCount), samples));
    return dataFlowSetDouble(slot, keyName(Key::StartOffsetMs), samples * kMsPerSecond / rate + startOffsetMs_);
  }

  Status push(PortSpan /*inputs*/, PortSpan /*outputs*/) override {
    return fail(DataFlowRC::ProcessingCheckFailed, "vmtPush() called on element with no channels.");
  }

  String binName_;
  String prefix_;
  std::optional<String> mode_;  // Takes precedence over the point.
  std::optional<int32_t> point_;
  std::optional<String> resetSlot_;
  std::optional<String> bufferName_;
  double startOffsetMs_ = 0;

  int32_t availablePoint_ = kNoPoint;
  bool active_ = false;  // From when the model is complete.
  bool loading_ = false;
  bool restarting_ = false;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_configSelect, ConfigSelect)

}  // namespace vrn
