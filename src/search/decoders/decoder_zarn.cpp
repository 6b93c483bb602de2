// "decoder-zarn": large-vocabulary recognition in a bin. Frames of state scores drive the token-passing search over a
// decoding graph (a ready HCLG, or HC and LG composed on the fly); the element finds where speech begins and ends,
// raises the "begin", "silence", "end" and "limit" handlers, and sends a result for each utterance.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/stream/memory_streams.h"
#include "dataflow/bin/ports.h"
#include "dataflow/bin/run.h"
#include "dataflow/element/clock.h"
#include "dataflow/element/element.h"
#include "dataflow/settings/access.h"
#include "search/common/names_source.h"
#include "search/common/result_port.h"
#include "search/lvcsr/search.h"
#include "speech/names.h"
#include "speech/vad_marker.h"
#include "zarn/classes/classtrans.h"
#include "zarn/compose/compose.h"
#include "zarn/io/zarn_io.h"

namespace vrn {
namespace {

constexpr const char* kScorePort = "state-log-prob";
constexpr const char* kMaskPort = "state-mask";
constexpr int kExtraModels = 3;  // garbage, any, nota
constexpr double kEndpointPeriodMs = 90;
constexpr size_t kStreamStart = 1000000;
constexpr size_t kStreamLimit = 1000000000;

constexpr Range kNotNegativeReal{0, Range::kNoLimit, "%s must be >= 0, not %f."};
constexpr Range kAboveZero{std::numeric_limits<double>::denorm_min(), Range::kNoLimit, "%s must be > 0, not %f."};
constexpr Range kCheckPeriod{0, Range::kNoLimit, "%s must be >= 0, not %.0f"};
constexpr Range kIntervalMs{0, Range::kNoLimit, "%s must be >= 0, not %.3f."};
constexpr Range kNotNegativeMs{0, Range::kNoLimit, "%s must be positive, not %i."};
constexpr Range kSilenceMs{0, Range::kNoLimit, "%s must be >= 0, not %i."};
constexpr Range kRomModes{0, 2, "%s value must be 0, 1, or 2, not %i."};
constexpr Range kNailModes{0, 2, "%s value must be 0, 1 or 2, not %i."};
constexpr Range kTargetVersions{1, 2, "%s value must be 1 or 2, not %i."};
constexpr Range kParserVersion{2, 2, "%s must be 2, not %i."};
constexpr Range kMrf{0, std::nextafter(1.0, 0.0), "%s value must be between [0, 1), not %.2f."};
constexpr Range kPrePrune{0, 1, "%s must be 0 or 1."};
constexpr Range kResultMax{1, Range::kNoLimit, "%s value must be >= 1, not %i."};
constexpr Range kNluMatches{1, Range::kNoLimit, "%s value must be > 0, not %i."};

struct SearchFree {
  void operator()(zarn_search* search) const { zarn_search_free(search); }
};
using SearchOwner = std::unique_ptr<zarn_search, SearchFree>;

// Hands one frame to the search: the acoustic states and the constant scores of the extra models.
class FrameFill final : public FrameSource {
 public:
  uint32_t outputs() const override { return count; }
  void fill(std::span<int16_t> scores, std::span<const uint8_t> /*mask*/) override {
    std::copy_n(frame, std::min<size_t>(count, scores.size()), scores.begin());
  }
  const int16_t* frame = nullptr;
  uint32_t count = 0;
};

// Where speech lies in a phone segmentation, in ms from frame 0; -1 where there is none.
struct SpeechSpan {
  double begin = -1;
  double end = -1;
  double leading = 0;
  double trailing = 0;
};

bool isFiller(std::string_view phone) { return phone == ".any" || phone == ".pau"; }

SpeechSpan speechIn(const seglist& phones, double frameMs) {
  SpeechSpan span;
  const auto& list = phones.segments;
  const size_t count = list.size();
  size_t first = 0;
  while (first < count && isFiller(list[first].label)) ++first;
  if (first == count) {
    span.leading = count == 0 ? 0 : list.back().end * frameMs;
    return span;
  }
  span.begin = list[first].begin * frameMs;
  span.leading = first == 0 ? 0 : list[first - 1].end * frameMs;
  size_t last = count - 1;
  while (last > first && isFiller(list[last].label)) --last;
  span.end = list[last].end * frameMs;
  span.trailing = last + 1 < count ? (list.back().end - list[last + 1].begin) * frameMs : 0;
  return span;
}

// Results of one extraction from the search.
struct Extraction {
  WordAlignment words;
  Owned<seglist> phones;
  int nota = 0;
};

class LvcsrDecoder final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Decoder, "decoder-zarn", "LVCSR decoder"};

  static constexpr auto settings() {
    using Self = LvcsrDecoder;
    // clang-format off
    return settingTable(
        setting<&Self::setR>(Key::R),
        setting<&Self::setRom>(Key::ConfigR),
        setting<&Self::frameStack_>(Key::FrameStack).within(kZeroOrOne),
        setting<&Self::setHc>(Key::Hc).readBy<&Self::readHc>(),
        setting<&Self::setHclg>(Key::Hclg).readBy<&Self::readHclg>(),
        setting<&Self::setLg>(Key::Lg).readBy<&Self::readLg>(),
        setting<&Self::setS>(Key::S),
        setting<&Self::setRom>(Key::ConfigHc),
        setting<&Self::setRom>(Key::ConfigHclg),
        setting<&Self::setRom>(Key::ConfigLg),
        setting<&Self::setRom>(Key::ConfigS),
        setting<&Self::namesKey_>(Key::NamesKey).invalidates(),
        setting<&Self::durations_>(Key::StateDurations).required().invalidates(),
        setting<&Self::sampleRateKey_>(Key::SampleRateSetting),
        Setting(Key::SampleCountKey),
        setting<&Self::setPrefix>(Key::Prefix),
        setting<&Self::addClassesKey_>(Key::AddClassesKey),
        setting<&Self::removeClassesKey_>(Key::RemoveClassesKey),
        setting<&Self::addNluClassesKey_>(Key::AddNluClassesKey),
        setting<&Self::removeNluClassesKey_>(Key::RemoveNluClassesKey),
        setting<&Self::setUseRom>(Key::UseRom).within(kRomModes),
        setting<&Self::setFlatten>(Key::Flatten).within(kZeroOrOne),
        setting<&Self::setPreCompose>(Key::PreCompose).within(kZeroOrOne),
        setting<&Self::resetComposition_>(Key::ResetComposition).within(kZeroOrOneValue),
        setting<&Self::parserVersion_>(Key::ParserVersion).within(kParserVersion),
        setting<&Self::targetVersion_>(Key::TargetVersion).within(kTargetVersions),
        Setting(Key::Weight),
        setting<&Self::absBeam_>(Key::AbsBeam).required().within(kNotNegativeReal).then<&Self::applyParameters>(),
        setting<&Self::absCobeam_>(Key::AbsCobeam).within(kNotNegativeReal).invalidates(),
        setting<&Self::relBeam_>(Key::RelBeam).required().then<&Self::applyParameters>(),
        setting<&Self::relCobeam_>(Key::RelCobeam).then<&Self::applyParameters>(),
        setting<&Self::sip_>(Key::StateInsertionPenalty).required().then<&Self::applyParameters>(),
        setting<&Self::longPenalty_>(Key::LongPenalty).required().then<&Self::applyParameters>(),
        setting<&Self::shortPenalty_>(Key::ShortPenalty).required().then<&Self::applyParameters>(),
        setting<&Self::crossWordPenalty_>(Key::CrossWordPenalty).required().then<&Self::applyParameters>(),
        setting<&Self::lmw_>(Key::LanguageModelWeight).required().then<&Self::applyParameters>(),
        setting<&Self::frameNota_>(Key::FrameNota).required().then<&Self::applyParameters>(),
        setting<&Self::ghostWords_>(Key::GhostWords).required().then<&Self::applyParameters>(),
        setting<&Self::hashMode_>(Key::HashMode).required().then<&Self::applyParameters>(),
        setting<&Self::mrf_>(Key::Mrf).within(kMrf).then<&Self::applyParameters>(),
        setting<&Self::otfRatio_>(Key::OtfRatio),
        setting<&Self::otfBias_>(Key::OtfBias),
        setting<&Self::latticeBeam_>(Key::LatticeBeam).then<&Self::applyParameters>(),
        setting<&Self::setAcPruneTopK>(Key::AcPruneTopK),
        setting<&Self::prePrune_>(Key::PrePrune).within(kPrePrune).then<&Self::applyParameters>(),
        setting<&Self::showSilence_>(Key::ShowSilence).required(),
        setting<&Self::frameMs_>(Key::FrameSize).required().within(kAboveZero).invalidates(),
        setting<&Self::setModel<0, 0>>(Key::GarbageLikelihood).required(),
        setting<&Self::setModel<0, 1>>(Key::GarbageMinDuration).required(),
        setting<&Self::setModel<0, 2>>(Key::GarbageMaxDuration).required(),
        setting<&Self::setModel<1, 0>>(Key::AnyLikelihood).required(),
        setting<&Self::setModel<1, 1>>(Key::AnyMinDuration).required(),
        setting<&Self::setModel<1, 2>>(Key::AnyMaxDuration).required(),
        setting<&Self::setModel<2, 0>>(Key::NotaLikelihood).required(),
        setting<&Self::setModel<2, 1>>(Key::NotaMinDuration).required(),
        setting<&Self::setModel<2, 2>>(Key::NotaMaxDuration).required(),
        setting<&Self::ramLimit_>(Key::RamLimit).within(kNotNegativeReal).invalidates(),
        setting<&Self::maxPools_>(Key::MaxPools).within(kNotNegativeReal).invalidates(),
        setting<&Self::poolBlocks_>(Key::PoolBlocks).within(kNotNegativeReal).invalidates(),
        setting<&Self::ramGrowthLimit_>(Key::RamGrowthLimit).within(kNotNegativeReal),
        setting<&Self::checkIntervalMs_>(Key::CheckInterval).within(kCheckPeriod),
        setting<&Self::intervalMs_>(Key::Interval).within(kIntervalMs),
        setting<&Self::backoffMs_>(Key::Backoff).within(kNotNegativeMs),
        setting<&Self::holdOverMs_>(Key::HoldOver).within(kNotNegativeMs),
        setting<&Self::leadingSilenceMs_>(Key::LeadingSilence).within(kSilenceMs),
        setting<&Self::trailingSilenceMs_>(Key::TrailingSilence).within(kSilenceMs),
        setting<&Self::maxRecordingMs_>(Key::MaxRecording).within(kSilenceMs),
        setting<&Self::setStartOffset>(Key::StartOffsetMs),
        setting<&Self::completeOnly_>(Key::CompleteOnly).within(kZeroOrOne),
        setting<&Self::resultMax_>(Key::ResultMax).within(kResultMax).invalidates(),
        setting<&Self::useStateMask_>(Key::UseStateMask).within(kZeroOrOneValue),
        setting<&Self::nail_>(Key::Nail).required().within(kNailModes),
        setting<&Self::nluMatchMax_>(Key::NluMatchMax).within(kNluMatches),
        setting<&Self::setNluInput>(Key::NluInput),
        Setting(Key::Begin),
        Setting(Key::Silence),
        Setting(Key::End),
        Setting(Key::Limit),
        result<&Self::beginMs>(Key::BeginMs),
        result<&Self::endMs>(Key::EndMs),
        result<&Self::beginFrame>(Key::BeginFrame),
        result<&Self::endFrame>(Key::EndFrame),
        result<&Self::beginSample>(Key::BeginSample),
        result<&Self::endSample>(Key::EndSample));
    // clang-format on
  }

 private:
  // ---- Transducers.

  Status readTransducer(ByteStream& stream, const char* key, TransPtr& out, zarn_symtab* inputs,
                        zarn_symtab* outputs) const {
    ZarnCode code = kZarnOk;
    out = zarn_read(stream, code, inputs, outputs, 0);
    if (out && code == kZarnOk) return {};
    out = nullptr;
    const StreamCode streamCode = streamGetCode(stream);
    if (streamCode != StreamCode::Ok && streamCode != StreamCode::End) {
      return fail(DataFlowRC::StreamFailed, "%s: %s", key, streamErrorDetail(stream));
    }
    return fail(DataFlowRC::InvalidArgument, "%s: %s", key,
                zarn_error_kind_text(code ? code : zarnCode(ZarnKind::BadData)));
  }

  Status writeTransducer(const TransPtr& t, const char* key, RcPtr<ByteStream>& out) const {
    if (!t) return {};
    RcPtr<ByteStream> stream = streamFromCircularBuffer(kStreamStart, kStreamLimit);
    const ZarnCode code = zarn_write(*t, *stream);
    if (const StreamCode sc = streamGetCode(*stream); sc != StreamCode::Ok && sc != StreamCode::End) {
      return fail(DataFlowRC::StreamFailed, "%s: %s", key, streamErrorDetail(*stream));
    }
    if (code != kZarnOk) return fail(DataFlowRC::InvalidArgument, "%s: %s", key, zarn_error_kind_text(code));
    out = std::move(stream);
    return {};
  }

  Status readHc(RcPtr<ByteStream>& out) const { return writeTransducer(hc_, "hc", out); }
  Status readHclg(RcPtr<ByteStream>& out) const { return writeTransducer(hclg_, "hclg", out); }
  Status readLg(RcPtr<ByteStream>& out) const { return writeTransducer(lg_, "lg", out); }

  Status setHc(RcPtr<ByteStream> stream) {
    hc_ = nullptr;
    if (stream) {
      VRN_TRY(readTransducer(*stream, "hc", hc_, nullptr, phones_.get()));
      if (!phones_) phones_ = RcPtr<zarn_symtab>(zarn_output_symbols(*hc_));
    }
    if (!hc_ && !lg_) phones_ = nullptr;
    return applyGraph();
  }

  Status setLg(RcPtr<ByteStream> stream) {
    lg_ = nullptr;
    if (stream) {
      VRN_TRY(readTransducer(*stream, "lg", lg_, phones_.get(), words_.get()));
      if (zarn_is_classtrans2(lg_.get())) {
        lg_ = nullptr;
        return fail(DataFlowRC::InvalidArgument, "lg: class transducers are not supported.");
      }
      if (!phones_) phones_ = RcPtr<zarn_symtab>(zarn_input_symbols(*lg_));
      if (!words_) words_ = RcPtr<zarn_symtab>(zarn_output_symbols(*lg_));
      zarn_sort_arcs(*lg_);
    }
    if (!hc_ && !lg_) phones_ = nullptr;
    return applyGraph();
  }

  Status setHclg(RcPtr<ByteStream> stream) {
    hclg_ = nullptr;
    if (stream) {
      VRN_TRY(readTransducer(*stream, "hclg", hclg_, nullptr, words_.get()));
      if (!words_) words_ = RcPtr<zarn_symtab>(zarn_output_symbols(*hclg_));
    }
    return applyGraph();
  }

  // Forms of the model that this decoder does not decode from.
  Status setR(RcPtr<ByteStream> stream) { return refuseIfSet(stream.get(), "r"); }
  Status setS(RcPtr<ByteStream> stream) { return refuseIfSet(stream.get(), "s"); }
  Status setRom(RcPtr<CntrObj> record) { return refuseIfSet(record.get(), "config"); }
  Status setUseRom(int mode) { return refuseIfSet(mode != 0 ? this : nullptr, "use-rom"); }
  Status setFlatten(int on) { return refuseIfSet(on != 0 ? this : nullptr, "flatten"); }
  Status setPreCompose(int on) { return refuseIfSet(on != 0 ? this : nullptr, "pre-compose"); }
  Status setNluInput(RcPtr<void> text) {
    if (!text) return {};
    return fail(DataFlowRC::InvalidArgument, "Cannot set \"%s\", model does not have an NLU component.", "nlu-input");
  }
  Status refuseIfSet(const void* value, const char* key) const {
    if (!value) return {};
    return fail(DataFlowRC::InvalidArgument, "%s: this form of the model is not supported.", key);
  }

  Status setPrefix(String prefix) {
    prefix_ = prefix.empty() ? String("class-lib.enUS.12") : std::move(prefix);
    return {};
  }

  // The graph that the search runs on, from the transducers at hand.
  Status buildGraph() {
    graph_ = nullptr;
    if (hclg_ && !hc_ && !lg_) {
      graph_ = hclg_;
      return {};
    }
    if (!hclg_ && hc_ && lg_) {
      TransPtr composed;
      if (const ZarnCode code = zarn_compose(*hc_, *lg_, composed, 0); code != kZarnOk || !composed) {
        return fail(DataFlowRC::InitFailed, "HC o LG: %s",
                    zarn_error_kind_text(code ? code : zarnCode(ZarnKind::BadData)));
      }
      graph_ = std::move(composed);
      return {};
    }
    if (!hclg_ && !hc_ && !lg_) return fail(DataFlowRC::ConfigMissing, "FST configuration is missing.");
    return fail(DataFlowRC::ConfigMissing, "Need hclg, or hc and lg FSTs. Found: (%s %s %s).", hclg_ ? "hclg" : "",
                hc_ ? "hc" : "", lg_ ? "lg" : "");
  }

  // After a transducer changes: a running search goes on over the new graph, or is dropped while there is none.
  Status applyGraph() {
    if (!search_) return {};
    Status built = buildGraph();
    if (built.code() == DataFlowRC::ConfigMissing) {
      dataFlowClearError(flow());
      search_.reset();
      invalidate();
      return {};
    }
    if (!built.ok()) return built;
    if (zarn_search_set_graph(*search_, *graph_) != kZarnOk) {
      return fail(DataFlowRC::Failed, "The search does not take the new graph.");
    }
    takeHeapBaseline();
    return {};
  }

  // ---- Search parameters.

  template <int kModel, int kField>
  Status setModel(double value) {
    models_[kModel][kField] = value;
    modelSet_[kModel][kField] = true;
    applyModel(kModel);
    return {};
  }

  void applyModel(int model) {
    if (!search_ || !std::ranges::all_of(modelSet_[model], [](bool set) { return set; })) return;
    const auto& m = models_[model];
    const auto likelihood = static_cast<float>(m[0]);
    const int minMs = saturate<uint16_t>(m[1]);
    const int maxMs = saturate<uint16_t>(m[2]);
    if (model == 0) zarn_search_set_garbage_model(*search_, likelihood, minMs, maxMs);
    if (model == 1) zarn_search_set_any_model(*search_, likelihood, minMs, maxMs);
    if (model == 2) zarn_search_set_nota_model(*search_, likelihood, minMs, maxMs);
  }

  Status setAcPruneTopK(int32_t k) {
    acPruneTopK_ = k;
    if (search_) {
      zarn_search_set_ac_prune_top_k(*search_, static_cast<uint64_t>(std::max(k, 0)));
    } else {
      invalidate();
    }
    return {};
  }

  Status setStartOffset(double ms) {
    offsetMs_ = ms;
    return {};
  }

  void applyParameters() {
    if (!search_) return;
    zarn_search& s = *search_;
    s.cross_word_penalty = static_cast<float>(crossWordPenalty_);
    s.rel_beam_width = static_cast<float>(relBeam_);
    s.rel_cobeam = static_cast<float>(relCobeam_);
    s.abs_beam_width = saturate<uint64_t>(absBeam_);
    zarn_search_set_nota_frame_likelihood(s, static_cast<float>(frameNota_));
    s.lmw = static_cast<float>(lmw_);
    s.maxd_penalty = static_cast<float>(longPenalty_);
    s.mind_penalty = static_cast<float>(shortPenalty_);
    s.ghost_words = ghostWords_;
    s.hash_mode = hashMode_;
    s.sip = static_cast<float>(sip_);
    s.use_rel_beam_width = 1;
    zarn_search_set_pre_prune(s, static_cast<uint32_t>(prePrune_));
    s.mrf = static_cast<float>(mrf_);
    s.lattice_beam = static_cast<float>(latticeBeam_);
  }

  // ---- Life.

  Status create() override {
    resultTexts_.resize(1);
    return {};
  }

  Status init() override {
    if (sampleRateKey_.empty()) {
      sampleRate_ = 16000;
    } else {
      int32_t rate = 0;
      VRN_TRY(dataFlowGetInt(flow(), sampleRateKey_.c_str(), rate));
      sampleRate_ = rate;
    }
    VRN_TRY(findNames(*this, namesKey_, kScorePort, names_));
    const Names& names = *names_;
    if (names.extraOutputCount < kExtraModels) {
      return fail(DataFlowRC::InconsistentSettings, "The name set has %u extra outputs; the decoder needs %d.",
                  unsigned{names.extraOutputCount}, kExtraModels);
    }
    Element* marker = nullptr;
    markerConnected_ = dataFlowGetPeer(flow(), Direction::In, "marker", marker) == DataFlowRC::Ok;
    if (!markerConnected_) dataFlowClearError(flow());

    VRN_TRY(buildGraph());
    frameLength_ = size_t{names.stateCount} + names.extraOutputCount;
    modelNames_ = ModelNames{};
    modelNames_.states = names.stateCount;
    modelNames_.extras = kExtraModels;
    modelNames_.mapped = names.extraStateCount;
    for (size_t i = 0; i < names.stateNameCount; ++i) modelNames_.names.emplace_back(namesStateName(names, i));
    const size_t wanted = size_t{names.stateCount} + names.extraStateCount + kExtraModels;
    static constexpr const char* kExtraNames[] = {".garbage", ".any", ".nota"};
    while (modelNames_.names.size() < wanted) {
      modelNames_.names.emplace_back(kExtraNames[(modelNames_.names.size() + kExtraModels - wanted) % kExtraModels]);
    }
    VRN_TRY(createSearch());
    resetUtterance();
    VRN_TRY(declare({input(kScorePort, sizeof(int16_t) * frameLength_).chunks(1, 2),
                     input("marker", sizeof(void*)).objects().optional(),
                     output(kMaskPort, frameLength_).chunks(maskMinimum(), 2), resultPort(Direction::Out)}));
    return {};
  }

  size_t maskMinimum() const { return useStateMask_ != 0 ? 1 : 0; }

  Status createSearch() {
    Owned<zarn_durations> durations = zarn_durations_parse(std::string_view(durations_));
    uint64_t budget = saturate<uint64_t>(ramLimit_);
    if (budget == 0) budget = saturate<uint64_t>(poolBlocks_ * maxPools_ * 32);
    search_.reset();
    search_.reset(zarn_search_new_budget(*graph_, nullptr, budget, static_cast<float>(lmw_), &modelNames_,
                                         static_cast<float>(frameMs_), durations.get(), saturate<uint64_t>(absCobeam_),
                                         0, 0, static_cast<uint64_t>(resultMax_)));
    if (!search_)
      return fail(DataFlowRC::InitFailed, "The search cannot be made within a budget of %llu bytes.",
                  static_cast<unsigned long long>(budget));
    if (zarn_search_seed(*search_, *graph_) != kZarnOk) {
      search_.reset();
      return fail(DataFlowRC::NoMemory, "The search cannot be seeded.");
    }
    for (int model : {1, 0, 2}) applyModel(model);
    zarn_search_set_ac_prune_top_k(*search_, static_cast<uint64_t>(std::max(acPruneTopK_, 0)));
    applyParameters();
    zarn_search_set_reset_composition(*search_, static_cast<uint32_t>(resetComposition_));
    search_->otf_bias = otfBias_;
    zarn_search_set_graph_share(*search_, static_cast<float>(1 - otfRatio_));
    search_->show_silence = 0;
    takeHeapBaseline();
    zarn_search_set_stop_callback(*search_, &LvcsrDecoder::deadlineStop, this);
    return {};
  }

  void takeHeapBaseline() {
    if (ramGrowthLimit_ != 0 && search_) heapBaseline_ = heapInUse();
  }
  double heapInUse() const {
    return static_cast<double>(zarn_search_memory_estimate(search_.get())) + (graph_ ? zarn_memory_size(*graph_) : 0);
  }

  // The search asks this while it extracts a partial result: whether the bin's deadline has passed.
  static int deadlineStop(void* data) {
    auto& self = *static_cast<LvcsrDecoder*>(data);
    self.stop_ = false;
    if (self.extracting_) {
      const uint64_t deadline = dataFlowGetDeadline(self.flow());
      self.stop_ = deadline != 0 && deadline < dataFlowClockNow();
    }
    return self.stop_ ? 1 : 0;
  }

  void resetUtterance() {
    flushing_ = streamEnded_ = done_ = false;
    frames_ = partialMark_ = 0;
    offsetMs_ = 0;
    beginMs_ = endMs_ = -1;
    if (search_ && graph_) {
      if (zarn_search_set_graph(*search_, *graph_) != kZarnOk) search_->failed = true;
      takeHeapBaseline();
    }
  }

  Status declareScores(size_t minimum) const {
    return dataFlowDeclarePort(flow(), Direction::In, kScorePort, sizeof(int16_t) * frameLength_, minimum, 2);
  }
  Status declareMask(size_t minimum) const {
    return dataFlowDeclarePort(flow(), Direction::Out, kMaskPort, frameLength_, minimum, 2);
  }
  // While the element waits for the end of a stream, a frame need not come, and neither need a mask go.
  Status awaitEnd() const {
    VRN_TRY(declareScores(0));
    return declareMask(0);
  }
  Status awaitFrames() const {
    VRN_TRY(declareScores(1));
    return declareMask(maskMinimum());
  }

  Status onEvent(DataFlowEvent event) override {
    switch (event) {
      case DataFlowEvent::RunStop:
      case DataFlowEvent::RunStart:
        running_ = event == DataFlowEvent::RunStart;
        return {};
      case DataFlowEvent::FlushStart:
        if (frames_ > 0 && !markerConnected_) {
          flushing_ = true;
          return awaitEnd();
        }
        return {};
      case DataFlowEvent::FlushStop:
        flushing_ = false;
        return reset();
      case DataFlowEvent::ResetPartial:
      case DataFlowEvent::ResetFull:
        return reset();
      case DataFlowEvent::StreamEnd:
        streamEnded_ = true;
        return search_ ? awaitEnd() : Status{};
      default:
        return {};
    }
  }

  Status reset() {
    resetUtterance();
    if (!search_) return {};
    return awaitFrames();
  }

  // ---- Frames.

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& scores = inputs[0];
    DataFlowPort& markers = inputs[1];
    DataFlowPort& results = outputs[0];
    DataFlowPort& mask = outputs[1];
    sentPartial_ = nullptr;

    if (done_) {
      scores.moved = scores.available;
      markers.moved = markers.available;
      mask.moved = mask.available;
      ++frames_;
      return {};
    }

    int reason = -1;  // Why the utterance ends: 0 flush, 1 stream end, 2 marker, 3 silence, 4 end, 5 limit.
    bool hadFrame = false;
    if (scores.available > 0) {
      hadFrame = true;
      VRN_TRY(takeFrame(scores, mask));
      VRN_TRY(partialCheck(results, reason));
    } else {
      reason = streamEnded_ ? 1 : 0;
    }
    if (markers.available > markers.moved) {
      auto* marker = rcCast<VadMarker>(markers.as<void*>()[markers.moved]);
      if (marker && marker->kind == VadMarker::Kind::Begin) {
        offsetMs_ = marker->beginMs;
        ++markers.moved;
      } else if (marker && marker->kind == VadMarker::Kind::HoldOverReached) {
        ++markers.moved;
      } else if (marker && marker->kind == VadMarker::Kind::End) {
        const double at = std::floor(offsetMs_ / frameMs_) + static_cast<double>(frames_);
        const double rate = marker->sampleRate > 0 ? marker->sampleRate : sampleRate_;
        const double wanted = std::floor(static_cast<double>(marker->sample) / rate * 1000 / frameMs_);
        if (at >= wanted) {
          ++markers.moved;
          return endUtterance(results, 2);
        }
      } else {
        ++markers.moved;
        return endUtterance(results, 2);
      }
    }
    if (hadFrame ? reason > 0 : (reason == 1 || flushing_)) return endUtterance(results, reason);
    return heapCheck();
  }

  Status takeFrame(DataFlowPort& scores, DataFlowPort& mask) {
    auto* frame = static_cast<int16_t*>(scores.data);
    const uint32_t states = names_->stateCount;
    for (int i = 0; i < kExtraModels; ++i) frame[states + i] = extraScore(models_[i][0]);
    fill_.frame = frame;
    fill_.count = states + kExtraModels;
    const ZarnCode code = zarn_search_push_frame(*search_, fill_);
    ++frames_;
    scores.moved = 1;
    if (mask.available > 0 && useStateMask_ != 0) {
      const size_t bytes = std::min(search_->stateMask.size(), mask.elementSize);
      std::memcpy(mask.data, search_->stateMask.data(), bytes);
      std::memset(static_cast<std::byte*>(mask.data) + bytes, 0, mask.elementSize - bytes);
      mask.moved = 1;
    }
    if (code == zarnCode(ZarnKind::OutOfMemory) || search_->failed) {
      return fail(DataFlowRC::NoMemory, "The search ran out of room and ignores frames until it is reset.");
    }
    return {};
  }

  static int16_t extraScore(double likelihood) {
    const auto floor = 0.00001F;
    const double value = std::max(likelihood, static_cast<double>(floor));
    return saturate<int16_t>(std::trunc(1024 * std::log(value)));
  }

  double nowMs() const { return static_cast<double>(frames_) * frameMs_ + offsetMs_; }

  bool endpointing() const { return leadingSilenceMs_ + trailingSilenceMs_ + maxRecordingMs_ > 0; }

  Status partialCheck(DataFlowPort& results, int& reason) {
    const double since = static_cast<double>(frames_ - partialMark_) * frameMs_;
    const bool due = intervalMs_ > 0 ? since >= intervalMs_ : endpointing() && since >= kEndpointPeriodMs;
    if (!due) return {};
    extracting_ = true;
    Extraction found;
    extract(found);
    partialMark_ = frames_;
    if (!stop_ && endpointing()) VRN_TRY(endpoint(found, reason));
    if (!stop_ && intervalMs_ > 0) {
      RcPtr<DataFlowDecoderResult> partial;
      VRN_TRY(buildResult(true, found, 0, partial));
      sentPartial_ = partial.get();
      sendResult(results, partial.disown());
    }
    return {};
  }

  void extract(Extraction& out) const {
    zarn_search_best_words(*graph_, *search_, out.words);
    auto phones = makeOwned<seglist>();
    if (zarn_search_best_phones(*graph_, *search_, *phones) > 0 || search_->active->count > 0) {
      out.phones = std::move(phones);
    }
    out.nota = zarn_search_nota_state(*graph_, *search_);
  }

  Status raiseEvent(Key handler, int code, int& reason) const {
    reason = code;
    const DataFlowRC rc = raise(handler);
    if (failed(rc)) return rc;
    return {};
  }

  Status endpoint(const Extraction& found, int& reason) {
    if (!found.phones) {
      if (beginMs_ < 0) return raiseEvent(Key::Silence, 3, reason);
      endMs_ = beginMs_;
      return raiseEvent(Key::End, 4, reason);
    }
    const SpeechSpan speech = speechIn(*found.phones, frameMs_);
    const double now = nowMs();
    if (beginMs_ < 0 && speech.begin >= 0) {
      beginMs_ = std::max(offsetMs_, offsetMs_ + speech.begin - backoffMs_);
      VRN_TRY(raiseEvent(Key::Begin, 0, reason));
      reason = -1;
    }
    if (leadingSilenceMs_ != 0 && speech.leading >= leadingSilenceMs_) VRN_TRY(raiseEvent(Key::Silence, 3, reason));
    if (trailingSilenceMs_ != 0 && endMs_ < 0 && speech.trailing >= trailingSilenceMs_) {
      endMs_ = std::min(now, speech.end + offsetMs_ + holdOverMs_);
      VRN_TRY(raiseEvent(Key::End, 4, reason));
    }
    if (maxRecordingMs_ != 0 && beginMs_ >= 0 && now - beginMs_ > maxRecordingMs_) {
      endMs_ = std::min(now, speech.end + offsetMs_ + holdOverMs_);
      VRN_TRY(raiseEvent(Key::Limit, 5, reason));
    }
    return {};
  }

  Status heapCheck() {
    if (ramGrowthLimit_ <= 0) return {};
    const auto period = std::max<uint64_t>(1, static_cast<uint64_t>(std::floor((checkIntervalMs_ - 1) / frameMs_)) + 1);
    if (frames_ % period != 0) return {};
    const double growth = heapInUse() - heapBaseline_;
    if (growth <= ramGrowthLimit_) return {};
    VRN_TRY(reset());
    return fail(DataFlowRC::NoMemory, "composition heap use of %.0f bytes exceeded set limit of %.0f.", growth,
                ramGrowthLimit_);
  }

  // ---- Utterances.

  Status endUtterance(DataFlowPort& results, int reason) {
    if (nail_ != 0) zarn_search_finish(*graph_, *search_, nail_ - 1);
    zarn_search_add_final_weights(*graph_, *search_);
    if (reason == 3) {
      if (sentPartial_) sentPartial_->set(DataFlowDecoderResult::kPartial, false);
    } else {
      VRN_TRY(finalResult(results));
    }
    if (reason >= 3) {
      const double offset = nowMs();
      VRN_TRY(reset());
      offsetMs_ = offset;
      return {};
    }
    done_ = true;
    return declareScores(1);
  }

  Status finalResult(DataFlowPort& results) {
    if (sentPartial_) {  // The final result takes the partial one's place.
      rcRelease(sentPartial_);
      results.moved = 0;
      sentPartial_ = nullptr;
    }
    extracting_ = false;
    Extraction found;
    extract(found);
    size_t entries = 0;
    if (resultMax_ > 1) VRN_TRY(collectNbest(entries));
    if (completeOnly_ != 0) keepCompleteOnly(found);
    RcPtr<DataFlowDecoderResult> result;
    VRN_TRY(buildResult(false, found, entries, result));
    if (endpointing() && beginMs_ < 0) return {};
    sendResult(results, result.disown());
    return {};
  }

  // The n best texts, each with its score, in buffers that grow to fit.
  Status collectNbest(size_t& count) {
    count = 0;
    for (int j = 0; j < resultMax_; ++j) {
      if (resultTexts_.size() <= count) resultTexts_.resize(count + 1);
      if (resultScores_.size() <= count) resultScores_.resize(count + 1);
      String& text = resultTexts_[count];
      text.resize(std::max<size_t>(text.capacity(), 1024));
      ZarnCode code = kZarnOk;
      while ((code = zarn_search_result_text(*search_, j, text.data(), text.size())) ==
                 zarnCode(ZarnKind::OutOfMemory) &&
             text.size() < kStreamLimit) {
        text.resize(text.size() * 2);
      }
      if (code != kZarnOk) break;
      text.resize(std::strlen(text.c_str()));
      if (text.empty()) continue;
      float score = 0;
      code = zarn_search_result_score(*search_, j, score);
      if (code == zarnCode(ZarnKind::BadParameters)) break;
      if (code != kZarnOk) return fail(DataFlowRC::Failed, "N-best: %s\n", zarn_error_kind_text(code));
      resultScores_[count++] = score;
    }
    return {};
  }

  void keepCompleteOnly(Extraction& found) const {
    auto& words = found.words;
    if (words.words.empty()) return;
    uint64_t lastSpeech = 0;
    if (found.phones && !found.phones->empty()) {
      const auto& list = found.phones->segments;
      lastSpeech = list.front().end;
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!isFiller(it->label)) {
          lastSpeech = it->end;
          break;
        }
      }
    }
    const bool ended = std::ranges::any_of(words.words, [](const String& w) { return w == "</s>"; });
    if (lastSpeech <= frames_ && ended) return;
    const AlignedSpan span{words.times.front().start, words.times.back().start};
    const float score = words.scores.empty() ? 0 : words.scores.front();
    words.words.clear();
    words.words.emplace_back("<no-match/>");
    words.times.assign(1, span);
    words.scores.assign(1, score);
  }

  // The words of a result: markers and pauses left out unless silences are shown, times in frames, scores in Q5.
  Owned<seglist> wordList(const WordAlignment& words) const {
    auto list = makeOwned<seglist>();
    for (size_t i = 0; i < words.words.size(); ++i) {
      std::string_view text(words.words[i]);
      String label(text);
      if (label.starts_with("{_")) label[1] = ' ';
      if (showSilence_ == 0) {
        for (std::string_view marker : {"<wp>", "<s>", "</s>"}) {
          if (std::string_view(label).starts_with(marker)) {
            label.erase(0, marker.size());
            while (!label.empty() && label.front() == ' ') label.erase(0, 1);
          }
        }
      }
      if (label.empty()) continue;
      Segment segment;
      segment.begin = saturate<uint16_t>(std::floor(words.times[i].start / frameMs_));
      segment.end = saturate<uint16_t>(std::floor(words.times[i].end / frameMs_));
      segment.score = i < words.scores.size() ? saturate<int32_t>(words.scores[i] * 32) : 0;
      segment.label = std::move(label);
      list->segments.push_back(std::move(segment));
    }
    return list;
  }

  Status buildResult(bool partial, const Extraction& found, size_t entries, RcPtr<DataFlowDecoderResult>& out) const {
    RcPtr<DataFlowDecoderResult> result = lvcsrResultNew();
    Owned<seglist> words = wordList(found.words);
    auto phrase = makeOwned<seglist>();
    Segment first;
    String joined;
    int32_t total = 0;
    for (const Segment& word : words->segments) {
      total += word.score;
      if (word.label == "{ " || word.label == "}") continue;
      if (!joined.empty()) joined += ' ';
      joined += word.label;
    }
    first.label = found.nota != 0 ? String("<no-match/>") : std::move(joined);
    first.begin = words->beginFrame();
    first.end = words->endFrame();
    first.score = entries == 0 ? total : saturate<int32_t>(resultScores_[0] * 32);
    phrase->segments.push_back(first);
    for (size_t i = 1; i < entries; ++i) {
      Segment entry;
      entry.label = resultTexts_[i];
      entry.begin = first.begin;
      entry.end = first.end;
      entry.score = saturate<int32_t>(resultScores_[i] * 32);
      phrase->segments.push_back(std::move(entry));
    }
    static_cast<SeglistScores&>(*phrase) = static_cast<const SeglistScores&>(*words);
    if (!partial) {
      result->nluLists.resize(std::max<size_t>(entries, 1));
      result->nluLists[0].push_back(seglistCopy(words.get()));
    }
    result->frameMs = static_cast<float>(frameMs_);
    result->frameOffset = saturate<uint32_t>(std::trunc(offsetMs_ / frameMs_));
    result->set(DataFlowDecoderResult::kNoMatch, found.nota != 0);
    result->set(DataFlowDecoderResult::kPartial, partial);
    result->set(DataFlowDecoderResult::kShowSilence, showSilence_ != 0);
    result->phrase = std::move(phrase);
    result->words = std::move(words);
    result->phones = found.phones ? seglistCopy(found.phones.get()) : nullptr;
    out = std::move(result);
    return {};
  }

  // ---- Times of speech, for the handlers.

  Status knownTime(double ms, double& out) const {
    if (ms < 0) return DataFlowRC::SettingNotAvailable;
    out = ms;
    return {};
  }
  Status beginMs(double& out) const { return knownTime(beginMs_, out); }
  Status endMs(double& out) const { return knownTime(endMs_, out); }
  Status beginFrame(int32_t& out) const { return frameOf(beginMs_, out); }
  Status endFrame(int32_t& out) const { return frameOf(endMs_, out); }
  Status beginSample(double& out) const { return sampleOf(beginMs_, out); }
  Status endSample(double& out) const { return sampleOf(endMs_, out); }
  Status frameOf(double ms, int32_t& out) const {
    double known = 0;
    VRN_TRY(knownTime(ms, known));
    out = saturate32(std::floor(known / frameMs_));
    return {};
  }
  Status sampleOf(double ms, double& out) const {
    double known = 0;
    VRN_TRY(knownTime(ms, known));
    out = std::floor(sampleRate_ * known / 1000);
    return {};
  }

  // ---- State.

  TransPtr hc_, hclg_, lg_, graph_;
  RcPtr<zarn_symtab> phones_, words_;
  RecordRef<Names> names_;
  ModelNames modelNames_;
  SearchOwner search_;
  FrameFill fill_;

  String namesKey_, durations_, sampleRateKey_, prefix_{"class-lib.enUS.12"};
  String addClassesKey_, removeClassesKey_, addNluClassesKey_, removeNluClassesKey_;

  int frameStack_ = 0;
  int resetComposition_ = 1;
  int parserVersion_ = 0;
  int targetVersion_ = 2;
  double absBeam_ = 0, absCobeam_ = 0, relBeam_ = 0, relCobeam_ = 0, sip_ = 0;
  double longPenalty_ = 0, shortPenalty_ = 0, crossWordPenalty_ = 0, lmw_ = 0, frameNota_ = 0;
  int ghostWords_ = 0, hashMode_ = 0;
  double mrf_ = 0.9, otfRatio_ = 1.0, latticeBeam_ = 25;
  int otfBias_ = 0, acPruneTopK_ = 0, prePrune_ = 1, showSilence_ = 0;
  double frameMs_ = 0;
  double models_[kExtraModels][3] = {};  // garbage, any, nota: likelihood, min and max ms
  bool modelSet_[kExtraModels][3] = {};
  double ramLimit_ = 0, maxPools_ = 0, poolBlocks_ = 10000, ramGrowthLimit_ = 0, checkIntervalMs_ = 210;
  double intervalMs_ = 0, backoffMs_ = 0, holdOverMs_ = 0, leadingSilenceMs_ = 0, trailingSilenceMs_ = 0;
  double maxRecordingMs_ = 0;
  int completeOnly_ = 1, resultMax_ = 1, useStateMask_ = 1, nail_ = 0, nluMatchMax_ = 1;

  Vector<String> resultTexts_;
  Vector<float> resultScores_;

  size_t frameLength_ = 0;
  uint64_t frames_ = 0;       // Since the last reset.
  uint64_t partialMark_ = 0;  // The frame count at the last partial check.
  double offsetMs_ = 0;       // The time of frame 0.
  double beginMs_ = -1, endMs_ = -1;
  double heapBaseline_ = 0;
  double sampleRate_ = 16000;
  DataFlowDecoderResult* sentPartial_ = nullptr;  // Put on the output by this push.
  bool extracting_ = false, stop_ = false, running_ = false, flushing_ = false, streamEnded_ = false;
  bool markerConnected_ = false, done_ = false;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_decoderZarn, LvcsrDecoder)

}  // namespace vrn
