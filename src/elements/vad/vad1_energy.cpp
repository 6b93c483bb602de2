// "vad1-energy": feeds one value per frame to an endpoint machine, and acts on what that finds. It calls the handlers,
// copies the audio of the speech out of a history buffer, and tells the elements behind it of each region.
//
// A release can be longer than the output has room for. The rest is then copied by the following pushes, before any
// more frames are taken, and whatever must come after that audio waits with it.
#include <cmath>
#include <numeric>

#include "core/container/keyed_values.h"
#include "elements/channels/event_relay.h"
#include "elements/vad/endpoint_settings.h"
#include "speech/vad_marker.h"

namespace vrn {
namespace {

enum OutputPort : size_t { kAudio, kEndToken, kMarker };

constexpr size_t kMaxWaitingMarkers = 16;
constexpr uint64_t kZeroFillFrames = 33;     // After a region, to push it through the context windows behind.
constexpr uint64_t kFramesBeforeBegin = 15;  // After an endpoint, in which leading silence does not start a region.

struct Endpoint {
  Key handler;
  VadMarker::Kind marker;
  char token;
};

// From ES_SILENCE on.
constexpr Endpoint kEndpoints[] = {
    {Key::Silence, VadMarker::Kind::Silence, 's'},
    {Key::End, VadMarker::Kind::End, 't'},
    {Key::Limit, VadMarker::Kind::Limit, 'l'},
};

const Endpoint& endpointOf(EndpointState state) { return kEndpoints[state - ES_SILENCE]; }

class Vad1Energy final : public EndpointSettings {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Vad1, "vad1-energy", "voice activity detector"};

  static constexpr auto settings() {
    using Self = Vad1Energy;
    // clang-format off
    return settingTable(
        EndpointSettings::settings(),
        Setting(Key::Begin),
        Setting(Key::End),
        Setting(Key::Limit),
        Setting(Key::Silence),
        result<&Self::report<&Region::begin, Unit::Frames>>(Key::BeginFrame),
        result<&Self::report<&Region::begin, Unit::Milliseconds>>(Key::BeginMs),
        result<&Self::report<&Region::begin, Unit::Samples>>(Key::BeginSample),
        result<&Self::report<&Region::end, Unit::Frames>>(Key::EndFrame),
        result<&Self::report<&Region::end, Unit::Milliseconds>>(Key::EndMs),
        result<&Self::report<&Region::end, Unit::Samples>>(Key::EndSample));
    // clang-format on
  }

 private:
  enum class Unit { Frames, Milliseconds, Samples };

  // Indexes of the history. Zeros stand in from `limit` on.
  struct Copy {
    bool isUnderWay() const { return position != 0 && position < end; }

    uint64_t position = 0;
    uint64_t limit = 0;
    uint64_t end = 0;
  };

  // What a reset clears, beside the machine.
  struct Region {
    std::optional<uint64_t> begin;  // Frames, once they have been reported.
    std::optional<uint64_t> end;
    bool zeroFilled = false;
    bool endpointTaken = false;  // Its handler has been called, and its token written.
    uint64_t beginCountdown = 0;
    Copy copy;

    // Waiting for the copy.
    bool streamEndIsDue = false;
    bool resetIsDue = false;
    char token = 0;
  };

  template <std::optional<uint64_t> Region::*kEdge, Unit kUnit>
  Status report(double& value) const {
    const std::optional<uint64_t>& frame = region_.*kEdge;
    if (!frame) return DataFlowRC::SettingNotAvailable;
    if (kUnit == Unit::Frames) value = static_cast<double>(*frame) + startOffsetFrames_;
    if (kUnit == Unit::Milliseconds) value = std::floor(timeOf(*frame));
    if (kUnit == Unit::Samples) value = sampleOf(*frame);
    return DataFlowRC::Ok;
  }

  Status init() override {
    VRN_TRY(declare({input("in:0", sizeof(int16_t)).chunks(1, kFramesPerPush), input("signal", 1).chunks(0),
                     output("end-token", 1).chunks(0, 1),
                     output("marker", sizeof(void*)).chunks(0, kMaxWaitingMarkers).objects()}));
    VRN_TRY(applySettings());
    restart(0);

    Element* reader = nullptr;
    Status rc = findReader(reader);
    hasReader_ = !failed(rc);
    if (rc != DataFlowRC::ConnectionNotFound && rc != DataFlowRC::DestinationChannelNotFound) return rc;
    dataFlowClearError(flow());
    return DataFlowRC::Ok;
  }

  void restart(uint64_t firstFrame) {
    machine_.reset(firstFrame);
    region_ = {};
    speechEndSample_ = 0;
  }

  // ---- One frame.

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& frames = inputs[0];
    if (region_.copy.isUnderWay()) return resumeCopy(frames, outputs);

    bool isStale = false;
    VRN_TRY(alignWithHistory(isStale));
    if (isStale) {
      frames.moved = 1;
      return DataFlowRC::Ok;
    }

    const int16_t value = frames.as<const int16_t>().front();
    const FrameClass frameClass = machine_.classify(value);
    machine_.updateLevels(value, frameClass);
    if (machine_.config.kind == DetectorKind::Fixed && machine_.isPrimingDue()) VRN_TRY(primeEnergy());
    auto [state, emission] = machine_.step(frameClass);
    VRN_TRY(release(emission, outputs));

    if (machine_.flushing && machine_.config.continuous && region_.end && !region_.zeroFilled) {
      zeroFill(outputs[kAudio]);
    }
    Status rc = isEndpoint(state) && !region_.end ? finish(state, emission, outputs) : DataFlowRC::Ok;

    // No other frame may come to keep a last copy going.
    if (!machine_.flushing || !region_.copy.isUnderWay()) frames.moved = 1;
    return rc;
  }

  // A frame whose audio the history has lost is passed over.
  Status alignWithHistory(bool& isStale) {
    if (!audio_) return DataFlowRC::Ok;
    uint64_t oldest = 0;
    VRN_TRY(audio_.firstIndex(oldest));
    const uint64_t wanted = indexOf(machine_.frame());
    isStale = oldest > wanted;
    if (isStale && machine_.frame() == 0 && oldest - wanted < elementsIn(1)) machine_.dropFrame();
    return DataFlowRC::Ok;
  }

  // Gives the element that "energy-name" names the mean of the values over the known speech.
  Status primeEnergy() {
    constexpr size_t kBatch = 64;
    if (energyName_.empty() || featureBufferName_.empty()) return DataFlowRC::Ok;
    const HistoryReader history(flow(), featureBufferName_);
    const auto [skipTo, begin, end] = machine_.cues;
    int32_t sum = 0;
    for (uint64_t from = begin; from < end; from += kBatch) {
      std::array<int16_t, kBatch> values{};
      auto count = static_cast<size_t>(std::min<uint64_t>(end - from, kBatch));
      VRN_TRY(history.read(from, count, sizeof(int16_t), values.data()));
      sum = wrappingAdd(sum, std::accumulate(values.begin(), values.end(), 0));
    }
    const std::array mean{wrap16(sum / static_cast<int64_t>(end - begin))};
    return dataFlowSetObject(flow(), dataFlowJoinKey(energyName_, Key::Config), makeKeyed("key", mean));
  }

  Status release(Emission& emission, PortSpan outputs) {
    if (region_.beginCountdown != 0) --region_.beginCountdown;
    if (!emission) return DataFlowRC::Ok;
    if (emission.kind == Emission::Kind::Frames && machine_.config.emitsLeadingSilence && !region_.begin &&
        region_.beginCountdown == 0) {
      emission = {Emission::Kind::Begin, emission.from, emission.to, emission.from};
    }

    const bool wasPassing = passThrough_;
    if (wasPassing) VRN_TRY(startCopy(indexOf(emission.from), indexOf(emission.to), outputs[kAudio]));
    if (machine_.hasReachedHoldOver() && machine_.holdOverEnd() == emission.to) {
      mark(VadMarker::Kind::HoldOverReached, emission.to, outputs[kMarker]);
    }
    if (emission.kind != Emission::Kind::Begin || region_.begin) return DataFlowRC::Ok;
    VRN_TRY(announceBegin(emission.beginFrame, outputs[kMarker]));
    if (wasPassing || !passThrough_ || !audio_) return DataFlowRC::Ok;

    // The handler has asked for the audio. The history was not sized for that, so it gets what there is.
    uint64_t oldest = 0;
    VRN_TRY(audio_.firstIndex(oldest));
    return startCopy(std::max(oldest, indexOf(emission.from)), indexOf(emission.to), outputs[kAudio]);
  }

  Status announceBegin(uint64_t frame, DataFlowPort& markers) {
    region_.begin = beginFrame_ = frame;
    if (Element* reader = nullptr; hasReader_ && !failed(findReader(reader))) {
      if (failed(dataFlowSetDouble(*reader, Key::StartOffsetMs, timeOf(frame)))) dataFlowClearError(*reader);
    }
    VRN_TRY(raise(Key::Begin));
    return mark(VadMarker::Kind::Begin, frame, markers) ? tellReader(DataFlowEvent::ResetFull) : DataFlowRC::Ok;
  }

  // The handler's code is the result, but does not keep the region from being closed.
  Status finish(EndpointState state, const Emission& emission, PortSpan outputs) {
    const Key handler = endpointOf(state).handler;
    if (emission.kind == Emission::Kind::Frames || machine_.lastEmitted() != 0) {
      region_.end = endFrame_ = machine_.lastEmitted();
    }
    // The continuous mode stays at its endpoint, and one that released nothing has reported no end: it comes again.
    if (std::exchange(region_.endpointTaken, true)) return DataFlowRC::Ok;
    if (outputs[kMarker].left() == 0) VRN_TRY(endReadersStream());

    DataFlowRC rc = DataFlowRC::Ok;
    if (!machine_.flushing || !flushReported_) {
      rc = isSet(handler) ? raise(handler) : endpointRc_;
      flushReported_ |= machine_.flushing;
    }
    closeRegion(state, emission, outputs);
    return rc;
  }

  // The marker, the zeros, the reset and the token, each as far as the mode and the ports call for it.
  void closeRegion(EndpointState state, const Emission& emission, PortSpan outputs) {
    const Endpoint& endpoint = endpointOf(state);
    const EndpointConfig& config = machine_.config;
    const bool hasAudio = state != ES_SILENCE || config.emitsLeadingSilence;
    if (hasAudio && mark(endpoint.marker, endFrame_, outputs[kMarker])) {
      if (!config.continuous || machine_.flushing) zeroFill(outputs[kAudio]);
    }
    if (config.continuous) {
      if (hasAudio) return;
    } else if (region_.copy.isUnderWay()) {
      region_.resetIsDue = true;
      region_.beginCountdown = kFramesBeforeBegin;
    } else {
      restart(machine_.frame());
    }

    if (outputs[kEndToken].left() == 0 || flushReported_) return;
    if (state == ES_SILENCE && config.emitsLeadingSilence) {
      region_.copy.position = indexOf(emission.to);
      region_.copy.end = region_.copy.position + elementsIn(config.holdOver);
    }
    region_.token = endpoint.token;
    if (!region_.copy.isUnderWay()) sendToken(outputs[kEndToken]);
  }

  // ---- Audio.

  Status startCopy(uint64_t from, uint64_t to, DataFlowPort& out) {
    if (!audio_) return DataFlowRC::Ok;
    uint64_t newest = 0;
    VRN_TRY(audio_.lastIndex(newest));
    const uint64_t limit = std::min(newest, to);
    region_.copy = {from, limit, limit};
    return copySome(out);
  }

  Status copySome(DataFlowPort& out) {
    Copy& copy = region_.copy;
    if (copy.position < copy.limit && audio_) {
      auto count = static_cast<size_t>(std::min<uint64_t>(out.left(), copy.limit - copy.position));
      VRN_TRY(audio_.read(copy.position, count, out.elementSize, out.next()));
      out.moved += count;
      copy.position += count;
    } else if (copy.position < copy.end) {
      copy.position += out.appendZeros(copy.end - copy.position);
    }
    return DataFlowRC::Ok;
  }

  Status resumeCopy(DataFlowPort& frames, PortSpan outputs) {
    VRN_TRY(copySome(outputs[kAudio]));
    if (region_.copy.isUnderWay()) return DataFlowRC::Ok;

    if (machine_.flushing) frames.moved = 1;
    Status rc = std::exchange(region_.streamEndIsDue, false) ? endReadersStream() : DataFlowRC::Ok;
    sendToken(outputs[kEndToken]);
    if (region_.resetIsDue) {
      const uint64_t countdown = region_.beginCountdown;
      restart(machine_.frame());
      region_.beginCountdown = countdown;
    }
    return rc;
  }

  void zeroFill(DataFlowPort& out) {
    const uint64_t count = elementsIn(kZeroFillFrames);
    region_.copy.end += count - out.appendZeros(count);
    region_.zeroFilled = true;
  }

  // ---- The elements behind.

  // False if there is no room, as on a port that is not connected.
  bool mark(VadMarker::Kind kind, uint64_t frame, DataFlowPort& markers) const {
    if (markers.left() == 0) return false;
    const double origin = sampleRate_ * startOffsetMs_ / kMsPerSecond + speechEndSample_;
    const VadMarker marker{.frameMs = frameMs_,
                           .beginMs = timeOf(beginFrame_),
                           .originSample = kind == VadMarker::Kind::Begin ? saturate<uint64_t>(origin) : 0,
                           .sample = saturate<uint64_t>(sampleOf(frame)),
                           .sampleRate = sampleRate_,
                           .kind = kind};
    const void* handle = makeRc<VadMarker>(marker).disown();
    markers.append(&handle, 1);
    return true;
  }

  void sendToken(DataFlowPort& out) {
    const char token = std::exchange(region_.token, 0);
    if (token != 0 && out.left() != 0) out.append(&token, 1);
  }

  Status findReader(Element*& reader) const { return dataFlowGetPeer(flow(), Direction::Out, "audio-pcm", reader); }

  Status tellReader(DataFlowEvent event) {
    if (!hasReader_) return DataFlowRC::Ok;
    Element* reader = nullptr;
    VRN_TRY(findReader(reader));
    return relay_.send(*reader, event);
  }

  Status endReadersStream() {
    region_.streamEndIsDue = region_.copy.isUnderWay();
    return region_.streamEndIsDue ? DataFlowRC::Ok : tellReader(DataFlowEvent::StreamEnd);
  }

  // ---- Events.

  Status onEvent(DataFlowEvent event) override {
    if (isReset(event)) restart(0);
    if (event == DataFlowEvent::FlushStart) machine_.flushing = true;
    if (event == DataFlowEvent::FlushStop) return stopFlushing();
    return event == DataFlowEvent::StreamEnd ? endReadersStream() : DataFlowRC::Ok;
  }

  // A stream that has ended in a pause, with no frame during the flush, still owes the end of its region.
  Status stopFlushing() {
    machine_.flushing = false;
    flushReported_ = false;
    if (!region_.begin || (machine_.state() != ES_RESUME && machine_.state() != ES_TRAILING)) return DataFlowRC::Ok;
    region_.end = endFrame_ = machine_.entryFrame(ES_TRAILING) + machine_.config.holdOver;
    return raise(Key::End);
  }

  Region region_;
  uint64_t beginFrame_ = 0;  // As last reported, which outlasts a reset. For the markers.
  uint64_t endFrame_ = 0;
  bool flushReported_ = false;  // A flush reports one endpoint at most.
  bool hasReader_ = false;      // An element reads "audio-pcm".
  EventRelay relay_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_vad1Energy, Vad1Energy)

}  // namespace vrn
