// "decoder-zarn": large-vocabulary recognition in a bin. Frames of state scores drive the token-passing search over a
// decoding graph (a ready HCLG, or HC and LG composed on the fly); the element finds where speech begins and ends,
// raises the "begin", "silence", "end" and "limit" handlers, and sends a result for each utterance.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/base/console.h"
#include "core/base/units.h"
#include "core/stream/memory_streams.h"
#include "core/util/version.h"
#include "dataflow/bin/ports.h"
#include "dataflow/bin/run.h"
#include "dataflow/element/clock.h"
#include "dataflow/element/element.h"
#include "dataflow/settings/access.h"
#include "dataflow/transducers/class_settings.h"
#include "dataflow/transducers/rom_settings.h"
#include "dataflow/transducers/stream_settings.h"
#include "dataflow/transducers/word_lists.h"
#include "search/common/names_source.h"
#include "search/common/result_port.h"
#include "search/lvcsr/search.h"
#include "speech/names.h"
#include "speech/vad_marker.h"
#include "zarn/classes/class_forms.h"
#include "zarn/classes/classtrans.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/io/zarn_io.h"
#include "zarn/nano/nano_forms.h"
#include "zarn/networks/hmm.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"

namespace vrn {
namespace {

constexpr const char* kScorePort = "state-log-prob";
constexpr const char* kMaskPort = "state-mask";
constexpr int kExtraModels = 3;  // garbage, any, nota
constexpr double kEndpointPeriodMs = 90;
// Why an utterance ends. Those from silence on are the endpointer's, after which the next utterance begins at once.
enum class EndReason : int8_t { None = -1, Flush, StreamEnd, Marker, Silence, End, Limit };
constexpr size_t kStreamLimit = 1000000000;
constexpr int32_t kFlatWeightBits = 24;
constexpr double kLanguageModelLinks = 15;  // Word links kept per token once a language model follows the words.
constexpr const char* kClassPrefix = "class.";
constexpr const char* kClassWeightPrefix = "class-weight.";
constexpr const char* kNluClassPrefix = "nlu-class.";
constexpr const char* kAnyWordClass = "~((any input word))";
constexpr std::string_view kLibraryClassMark = "s.";
constexpr const char* kLibraryFormat = "1.0.0";
constexpr const char* kDefaultLibrary = "class-lib.enUS.12";
constexpr const char* kTaggedParserVersion = "6.22.0";
constexpr std::string_view kTagMark = "{_";

// The transducers of a model, by their roles.
enum Slot : size_t {
  kHc,    // acoustic models to phones
  kHclg,  // acoustic models to words, ready to search
  kLg,    // phones to words
  kR,     // a language model that the search applies as it goes
  kS,     // NLU over the words
  kSlots
};

// The tables that the element shares between its transducers, so that their labels have the same ids.
enum class Shared : uint8_t { None, Phones, Words };

// A transducer setting, its stored form, and the shared tables handed to its readers (which take on a table that the
// element does not have yet). A stored record has tables of its own, which must then be the shared ones.
struct Role {
  const char* name;
  const char* romName;
  Shared streamIn, streamOut;
  Shared romIn, romOut;
  Shared romAdoptIn, romAdoptOut;
};

constexpr Role kRoles[kSlots] = {
    {"hc", "config:hc", Shared::None, Shared::Phones, Shared::None, Shared::Phones, Shared::None, Shared::Phones},
    {"hclg", "config:hclg", Shared::None, Shared::Words, Shared::None, Shared::None, Shared::None, Shared::Words},
    {"lg", "config:lg", Shared::Phones, Shared::Words, Shared::Phones, Shared::None, Shared::Phones, Shared::None},
    {"r", "config:r", Shared::None, Shared::Words, Shared::None, Shared::Words, Shared::None, Shared::Words},
    {"s", "config:s", Shared::None, Shared::None, Shared::None, Shared::None, Shared::None, Shared::None},
};

constexpr Range kNotNegativeReal{0, Range::kNoLimit, "%s must be >= 0, not %f."};
constexpr Range kCheckPeriod{0, Range::kNoLimit, "%s must be >= 0, not %.0f"};
constexpr Range kIntervalMs{0, Range::kNoLimit, "%s must be >= 0, not %.3f."};
constexpr Range kNotNegativeMs{0, Range::kNoLimit, "%s must be positive, not %i."};
constexpr Range kSilenceMs{0, Range::kNoLimit, "%s must be >= 0, not %i."};
constexpr Range kRomModes{0, 2, "%s value must be 0, 1, or 2, not %i."};
constexpr Range kNailModes{0, 2, "%s value must be 0, 1 or 2, not %i."};
constexpr Range kTargetVersions{1, 2, "%s value must be 1 or 2, not %i."};
constexpr Range kParserVersion{2, 2, "%s must be 2, not %i."};
// The search keeps its weights and beams as floats.
constexpr Range kSearchReal = kFitsFloat.saying("%s must be a finite float value, not %g.");
// A beam of 0 or below keeps no hypothesis but the best, which cannot carry one word into the next.
constexpr Range kRelBeam{std::numeric_limits<double>::denorm_min(), Range::kNoLimit,
                         "%s must be above 0, up to the largest float, not %g.", DataFlowRC::OutOfRange,
                         [](double v) { return v <= std::numeric_limits<float>::max(); }};
// A search of one hypothesis, or of one acoustic state a frame, has nothing to compare.
constexpr Range kAbsBeam{0, Range::kNoLimit, "%s must be 0 (no limit) or at least 2, not %.0f.", DataFlowRC::OutOfRange,
                         [](double v) { return v == 0 || v >= 2; }};
constexpr Range kTopK{0, Range::kNoLimit, "%s must be 0 (every state) or at least 2, not %i.", DataFlowRC::OutOfRange,
                      [](double v) { return v == 0 || v >= 2; }};
// Scores are sums of floats, which tell each other apart no more once a term near 1e7 is added to them.
constexpr Range kWordPenalty{-1e6, 1e6, "%s must be between -1e6 and 1e6, not %g."};
// In ms: from a tenth of a millisecond to a second.
constexpr Range kFrameMs{0.1, 1000, "%s must be between 0.1 and 1000 ms, not %g."};
// The largest double below 1, which clang cannot compute with nextafter at compile time.
constexpr Range kMrf{0, 0x1.fffffffffffffp-1, "%s value must be between [0, 1), not %.2f."};
constexpr Range kPrePrune{0, 1, "%s must be 0 or 1."};
constexpr Range kOffsetMs{-Range::kNoLimit, Range::kNoLimit, "%s must be a finite number of ms, not %f.",
                          DataFlowRC::OutOfRange, [](double v) { return std::isfinite(v); }};
constexpr Range kResultMax{1, Range::kNoLimit, "%s value must be >= 1, not %i."};
// Each of the n best results is kept as a text, which starts with this much room, and its score.
constexpr size_t kResultTextRoom = 1024;
constexpr size_t kResultBytes = sizeof(String) + kResultTextRoom + sizeof(float);
constexpr Range kNluMatches{1, Range::kNoLimit, "%s value must be > 0, not %i."};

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

template <typename Label>
SpeechSpan speechIn(const BasicSeglist<Label>& phones, double frameMs) {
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
using NluLists = Vector<Vector<Owned<seglist>>>;

// The words of an alignment as the result lists read them: views of the texts, and their times in ms.
struct Tokens {
  explicit Tokens(const WordAlignment& words) {
    for (size_t i = 0; i < words.words.size(); ++i) {
      texts.emplace_back(words.words[i]);
      times.push_back(i < words.times.size() ? TokenTimes{words.times[i].start, words.times[i].end} : TokenTimes{});
    }
  }
  Vector<std::string_view> texts;
  Vector<TokenTimes> times;
};

struct Extraction {
  WordAlignment words;
  Owned<seglist> phones;
  int nota = kNotaAbove;
};

class LvcsrDecoder final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Decoder, "decoder-zarn", "LVCSR decoder"};

  static constexpr auto settings() {
    using Self = LvcsrDecoder;
    // clang-format off
    return settingTable(
        setting<&Self::setStream<kR>>(Key::R).readBy<&Self::readStream<kR>>(),
        setting<&Self::setStored<kR>>(Key::ConfigR),
        setting<&Self::setFrameStack>(Key::FrameStack).within(kZeroOrOne).heldIn<&Self::frameStack_>(),
        setting<&Self::setStream<kHc>>(Key::Hc).readBy<&Self::readStream<kHc>>(),
        setting<&Self::setStream<kHclg>>(Key::Hclg).readBy<&Self::readStream<kHclg>>(),
        setting<&Self::setStream<kLg>>(Key::Lg).readBy<&Self::readStream<kLg>>(),
        setting<&Self::setStream<kS>>(Key::S).readBy<&Self::readStream<kS>>(),
        setting<&Self::setStored<kHc>>(Key::ConfigHc),
        setting<&Self::setStored<kHclg>>(Key::ConfigHclg),
        setting<&Self::setStored<kLg>>(Key::ConfigLg),
        setting<&Self::setStored<kS>>(Key::ConfigS),
        setting<&Self::namesKey_>(Key::NamesKey).invalidates(),
        setting<&Self::durations_>(Key::StateDurations).required().invalidates(),
        setting<&Self::sampleRateKey_>(Key::SampleRateSetting),
        Setting(Key::SampleCountKey),
        setting<&Self::setPrefix>(Key::Prefix).heldIn<&Self::prefix_>(),
        setting<&Self::addClassesKey_>(Key::AddClassesKey),
        setting<&Self::removeClassesKey_>(Key::RemoveClassesKey),
        setting<&Self::addNluClassesKey_>(Key::AddNluClassesKey),
        setting<&Self::removeNluClassesKey_>(Key::RemoveNluClassesKey),
        setting<&Self::setUseRom>(Key::UseRom).within(kRomModes).heldIn<&Self::useRom_>(),
        setting<&Self::setFlatten>(Key::Flatten).within(kZeroOrOne),
        setting<&Self::setPreCompose>(Key::PreCompose).within(kZeroOrOne).heldIn<&Self::preCompose_>(),
        setting<&Self::resetComposition_>(Key::ResetComposition).within(kZeroOrOneValue),
        setting<&Self::setParserVersion>(Key::ParserVersion).within(kParserVersion).heldIn<&Self::parserVersion_>(),
        setting<&Self::targetVersion_>(Key::TargetVersion).within(kTargetVersions),
        Setting(Key::Weight),
        setting<&Self::absBeam_>(Key::AbsBeam).required().within(kAbsBeam).then<&Self::applyParameters>(),
        setting<&Self::absCobeam_>(Key::AbsCobeam).within(kNotNegativeReal).invalidates(),
        setting<&Self::relBeam_>(Key::RelBeam).within(kRelBeam).required().then<&Self::applyParameters>(),
        setting<&Self::relCobeam_>(Key::RelCobeam).within(kSearchReal).then<&Self::applyParameters>(),
        setting<&Self::sip_>(Key::StateInsertionPenalty).within(kSearchReal).required().then<&Self::applyParameters>(),
        setting<&Self::longPenalty_>(Key::LongPenalty).within(kSearchReal).required().then<&Self::applyParameters>(),
        setting<&Self::shortPenalty_>(Key::ShortPenalty).within(kSearchReal).required().then<&Self::applyParameters>(),
        setting<&Self::crossWordPenalty_>(Key::CrossWordPenalty).within(kWordPenalty).required().then<&Self::applyParameters>(),
        setting<&Self::lmw_>(Key::LanguageModelWeight).within(kSearchReal).required().then<&Self::applyParameters>(),
        setting<&Self::frameNota_>(Key::FrameNota).within(kSearchReal).required().then<&Self::applyParameters>(),
        setting<&Self::ghostWords_>(Key::GhostWords).required().then<&Self::applyParameters>(),
        setting<&Self::hashMode_>(Key::HashMode).required().then<&Self::applyParameters>(),
        setting<&Self::mrf_>(Key::Mrf).within(kMrf).then<&Self::applyParameters>(),
        setting<&Self::otfRatio_>(Key::OtfRatio).within(kSearchReal),
        setting<&Self::otfBias_>(Key::OtfBias),
        setting<&Self::latticeBeam_>(Key::LatticeBeam).within(kSearchReal).then<&Self::applyParameters>(),
        setting<&Self::setAcPruneTopK>(Key::AcPruneTopK).within(kTopK).heldIn<&Self::acPruneTopK_>(),
        setting<&Self::prePrune_>(Key::PrePrune).within(kPrePrune).then<&Self::applyParameters>(),
        setting<&Self::showSilence_>(Key::ShowSilence).required(),
        setting<&Self::frameMs_>(Key::FrameSize).required().within(kFrameMs).invalidates(),
        setting<&Self::setModel<0, 0>>(Key::GarbageLikelihood).within(kSearchReal).required(),
        setting<&Self::setModel<0, 1>>(Key::GarbageMinDuration).required(),
        setting<&Self::setModel<0, 2>>(Key::GarbageMaxDuration).required(),
        setting<&Self::setModel<1, 0>>(Key::AnyLikelihood).within(kSearchReal).required(),
        setting<&Self::setModel<1, 1>>(Key::AnyMinDuration).required(),
        setting<&Self::setModel<1, 2>>(Key::AnyMaxDuration).required(),
        setting<&Self::setModel<2, 0>>(Key::NotaLikelihood).within(kSearchReal).required(),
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
        setting<&Self::setStartOffset>(Key::StartOffsetMs).within(kOffsetMs).heldIn<&Self::startOffsetMs_>(),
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

  // The settings of one transducer, and the shared tables that its readers are handed.
  static const Role& roleOf(Slot slot) { return kRoles[slot]; }
  RcPtr<zarn_symtab>& shared(Shared which) { return which == Shared::Phones ? phones_ : words_; }
  zarn_symtab* handed(Shared which) { return which == Shared::None ? nullptr : shared(which).get(); }
  void adopt(Shared which, zarn_symtab* table) {
    if (which != Shared::None && !shared(which) && table) shared(which) = RcPtr<zarn_symtab>(table);
  }
  TransPtr& held(Slot slot) { return trans_[slot]; }
  const TransPtr& held(Slot slot) const { return trans_[slot]; }
  static bool hasClasses(const zarn_trans* t) { return t && zarn_is_classtrans2(t); }

  // A transducer setting reads as a stream of its transducer; as nothing while the stored form holds it.
  template <Slot kSlot>
  Status readStream(RcPtr<ByteStream>& out) const {
    out = nullptr;
    if (!held(kSlot) || rom_[kSlot]) return {};
    return dataFlowWriteTransducer(*this, *held(kSlot), roleOf(kSlot).name, out);
  }

  template <Slot kSlot>
  Status setStream(RcPtr<ByteStream> stream) {
    return writeStream(kSlot, std::move(stream));
  }
  template <Slot kSlot>
  Status setStored(RcPtr<CntrObj> record) {
    return writeRom(kSlot, std::move(record));
  }

  // A language model applied as the search goes comes first: the graphs over words are made again to its table.
  void dropWordGraphs() {
    unwatchClasses(kLg, held(kLg).get());
    held(kLg) = nullptr;
    held(kHclg) = nullptr;
    words_ = nullptr;
  }

  Status writeStream(Slot slot, RcPtr<ByteStream> value) {
    const Role& role = roleOf(slot);
    if (slot == kR) dropWordGraphs();
    if (rom_[slot]) VRN_TRY(dataFlowSetObject(flow(), role.romName, nullptr));
    TransPtr old = std::move(held(slot));
    Status pending;
    if (value) {
      TransPtr read;
      pending = dataFlowReadTransducer(*this, *value, role.name, read, handed(role.streamIn), handed(role.streamOut));
      if (pending.ok()) {
        adopt(role.streamIn, zarn_input_symbols(*read));
        adopt(role.streamOut, zarn_output_symbols(*read));
        if (slot == kLg || slot == kR) zarn_sort_arcs(*read);
        if (hasClasses(read.get())) pending = dataFlowRequireVersion(flow(), kClassTransducerVersion);
        held(slot) = std::move(read);
      }
    }
    if (pending.ok()) pending = applyGraph();
    return afterWrite(slot, std::move(old), std::move(pending));
  }

  Status writeRom(Slot slot, RcPtr<CntrObj> container) {
    const Role& role = roleOf(slot);
    TransPtr old = std::move(held(slot));
    if (!container) {
      dropRom(slot, old.get());
      return {};
    }
    rom_[slot] = container;
    zarn_symtab* const inputs = handed(role.romIn);
    zarn_symtab* const outputs = handed(role.romOut);
    ZarnOr<TransPtr> read = transducerOf(*container, inputs, outputs);
    if (!read.ok()) {
      dropRom(slot, old.get());
      const ZarnError code = read.status().code();
      return fail(DataFlowRC::InvalidArgument, "%s: %s %s", role.romName, zarn_error_component_text(code),
                  zarn_error_kind_text(code));
    }
    TransPtr made = std::move(*read);
    // The transducer, and the tables it made, read the record in place: they hold it for as long as they live. A
    // table that it was handed reads another record, and holds that one already.
    made->keepAlive(RcPtr<void>(container.get()));
    for (zarn_symtab* table : {zarn_input_symbols(*made), zarn_output_symbols(*made)}) {
      if (table && table != inputs && table != outputs) table->keepAlive(RcPtr<void>(container.get()));
    }
    adopt(role.romAdoptIn, zarn_input_symbols(*made));
    adopt(role.romAdoptOut, zarn_output_symbols(*made));
    held(slot) = std::move(made);
    Status pending = applyGraph();
    if (slot == kR && pending.ok()) {
      // As for a language model read from a stream: its histories need word links.
      if (absCobeam_ == 0) VRN_TRY(dataFlowSetDouble(flow(), keyName(Key::AbsCobeam), kLanguageModelLinks));
      invalidate();
    }
    if (slot != kLg && slot != kS) return pending;
    if (pending.ok()) pending = watchClasses(slot);
    if (!hasClasses(held(slot).get())) unwatchClasses(slot, old.get());
    old = nullptr;
    if (pending.ok()) pending = loadClasses(slot);
    return pending;
  }

  // The transducer that a stored record holds, on the tables given.
  static ZarnOr<TransPtr> transducerOf(const CntrObj& container, zarn_symtab* inputs, zarn_symtab* outputs) {
    if (const auto* record = container.as<ZarnClassRom>()) {
      return zarnAnswerAs<TransPtr>(classtrans2FromRom(*record, inputs, outputs));
    }
    if (const auto* nano = container.as<ZarnNanoRom>()) {
      return zarnAnswerAs<TransPtr>(nanoFromRom(*nano, inputs, outputs));
    }
    return zarnError(ZarnKind::NotSupported);
  }

  // The slot holds no record any more, nor the classes of the transducer it held.
  void dropRom(Slot slot, zarn_trans* old) {
    rom_[slot] = nullptr;
    if (slot == kLg || slot == kS) unwatchClasses(slot, old);
  }

  // What follows the write of a transducer setting: its classes, its stored form and the graphs made from it.
  Status afterWrite(Slot slot, TransPtr old, Status pending) {
    if (slot == kHc || slot == kLg) keepHcDigest(!pending.ok());
    switch (slot) {
      case kHc:
      case kHclg:
        if (pending.ok() && useRom_ != 0) pending = exportRom();
        return pending;
      case kR:
        if (!pending.ok()) return pending;
        if (useRom_ != 0) VRN_TRY(exportRom());
        if (absCobeam_ == 0) VRN_TRY(dataFlowSetDouble(flow(), keyName(Key::AbsCobeam), kLanguageModelLinks));
        invalidate();
        return {};
      case kLg:
        if (pending.ok() && useRom_ != 0) pending = exportRom();
        if (pending.ok()) pending = watchClasses(kLg);
        if (!hasClasses(held(kLg).get())) unwatchClasses(kLg, old.get());
        old = nullptr;
        if (pending.ok()) pending = loadClasses(kLg);
        if (pending.ok() && preCompose_ != 0 && held(kLg) && !hasClasses(held(kLg).get()) && held(kHc)) {
          pending = preCompose(false);
        }
        return pending;
      case kS:
        if (pending.ok() && hasClasses(held(kS).get())) {
          pending = addAnyWordClass(*held(kS));
          if (pending.ok() && useRom_ != 0) pending = exportRom();
          if (pending.ok()) pending = watchClasses(kS);
        }
        if (!hasClasses(held(kS).get())) unwatchClasses(kS, old.get());
        old = nullptr;
        if (pending.ok()) pending = loadClasses(kS);
        return pending;
      default:
        return pending;
    }
  }

  // An NLU network with classes matches any word where it names the class "~((any input word))".
  Status addAnyWordClass(zarn_trans& s) const {
    RcPtr<dynatrans> any = zarn_dynatrans_new();
    zarn_add_arc(*any, 0, 1, ".", ".", 0);
    zarn_add_start(*any, 0);
    zarn_add_final(*any, 1);
    if (const ZarnStatus set = setClassNetwork(&s, kAnyWordClass, *any); !set.ok()) {
      return fail(DataFlowRC::InvalidArgument, "s: %s", zarn_error_kind_text(set.code()));
    }
    return {};
  }

  // The phone table from which the present HC was made; HC is built again when lg's phones change.
  void keepHcDigest(bool failed) {
    if (failed || held(kLg) || held(kHc)) {
      if (phones_) {
        phones_->updateDigest();
        hcDigest_ = phones_->digest();
        hcDigestValid_ = true;
      }
      return;
    }
    phones_ = nullptr;
    hcDigest_ = {};
    hcDigestValid_ = false;
  }

  // ---- Stored forms.

  Status storeRom(Slot slot) {
    const auto form = static_cast<RomForm>(useRom_);
    const DataFlowRC rc =
        dataFlowSetRomTransducer(flow(), form, roleOf(slot).romName, rom_[slot].get(), held(slot).get());
    return rc;
  }

  // Turns the transducers into stored records, which a saved model keeps as they are.
  Status exportRom() {
    if (held(kHclg)) {
      VRN_TRY(storeRom(kHclg));
    } else if (held(kHc) && held(kLg)) {
      VRN_TRY(storeRom(kHc));
      VRN_TRY(storeRom(kLg));
    } else {
      return {};
    }
    if (held(kR)) VRN_TRY(storeRom(kR));
    if (held(kS)) VRN_TRY(storeRom(kS));
    return applyGraph();
  }

  // A stored transducer read out as a stream and written again through its stream setting.
  Status reapply(Slot slot) {
    const Role& role = roleOf(slot);
    return dataFlowReapplySetting(flow(), role.romName, role.name, &rom_[slot], held(slot).get());
  }

  // Back from stored records to transducers read from streams, which the model then saves as streams. The graphs
  // over words are read out first: a language model, which goes back before them, takes them away when it is written.
  Status importRom() {
    const bool ready = held(kHclg) && rom_[kHclg];
    if (!ready && !(held(kHc) && held(kLg) && rom_[kHc] && rom_[kLg])) return {};
    Vector<Slot> graphs;
    if (ready) {
      graphs = {kHclg};
    } else {
      graphs = {kHc, kLg};
    }
    Vector<RcPtr<ByteStream>> streams(graphs.size());
    for (size_t i = 0; i < graphs.size(); ++i) {
      VRN_TRY(dataFlowWriteTransducer(*this, *held(graphs[i]), roleOf(graphs[i]).name, streams[i]));
    }
    if (held(kR) && rom_[kR]) VRN_TRY(reapply(kR));
    // The tables are taken again from what is read, unless a language model's words hold.
    if (ready && !held(kR)) words_ = nullptr;
    if (!ready) phones_ = nullptr;
    for (size_t i = 0; i < graphs.size(); ++i) {
      rom_[graphs[i]] = nullptr;
      VRN_TRY(dataFlowSetObject(flow(), roleOf(graphs[i]).romName, nullptr));
    }
    for (size_t i = 0; i < graphs.size(); ++i) VRN_TRY(dataFlowSetRef(flow(), roleOf(graphs[i]).name, streams[i]));
    if (held(kS) && rom_[kS]) VRN_TRY(reapply(kS));
    return applyGraph();
  }

  Status setUseRom(int mode) {
    useRom_ = mode;
    return mode != 0 ? exportRom() : importRom();
  }

  // ---- Flattening, composing ahead and HC.

  // A nano copy of the minimised transducer. Labels keep the ids of the shared tables that are given, so that the
  // copy still meets the transducers beside it.
  Status flattened(zarn_trans& t, zarn_symtab* inputs, zarn_symtab* outputs, TransPtr& out) const {
    TransPtr minimal = zarn_minimize(t);
    ZarnOr<RcPtr<nanotrans>> nano =
        minimal ? toNano(*minimal, kFlatWeightBits, inputs, outputs) : zarnError(ZarnKind::OutOfMemory);
    // Words that sound alike and are not told apart on a loop stop the minimisation short of the whole machine.
    if (const ZarnStatus stopped = zarn_determinize_status(*minimal); nano.ok() && !stopped.ok()) {
      return fail(DataFlowRC::Failed, "FST conversion to ltran failed (0x%x). %.*s", zarnCode(stopped),
                  static_cast<int>(stopped.message().size()), stopped.message().data());
    }
    if (!nano.ok()) return fail(DataFlowRC::Failed, "FST conversion to ltran failed (0x%x).", zarnCode(nano));
    zarn_sort_arcs(**nano);
    out = TransPtr(std::move(*nano));
    return {};
  }

  Status setFlatten(int on) {
    if (on == 0) return {};
    for (const Slot slot : {kLg, kS}) {
      if (!held(slot)) continue;
      // lg keeps the phone table while an hc reads into it, and the word table while a language model follows it.
      zarn_symtab* inputs = slot == kLg && held(kHc) ? phones_.get() : nullptr;
      zarn_symtab* outputs = slot == kLg && held(kR) ? words_.get() : nullptr;
      TransPtr flat;
      VRN_TRY(flattened(*held(slot), inputs, outputs, flat));
      unwatchClasses(slot, held(slot).get());
      held(slot) = std::move(flat);
      rom_[slot] = nullptr;
      if (slot == kLg) {
        if (!inputs) phones_ = RcPtr<zarn_symtab>(zarn_input_symbols(*held(kLg)));
        if (!outputs && !held(kR)) words_ = RcPtr<zarn_symtab>(zarn_output_symbols(*held(kLg)));
      }
    }
    return applyGraph();
  }

  Status setPreCompose(int on) {
    preCompose_ = on;
    if (on == 0 || !held(kHc) || !held(kLg)) return {};
    return preCompose(true);
  }

  // HC and LG made into one graph ahead of the search. A class transducer first needs its classes.
  Status preCompose(bool fromSetting) {
    if (fromSetting && hasClasses(held(kLg).get())) return loadClasses(kLg);
    ZarnOr<TransPtr> made = composeTrans(*held(kHc), *held(kLg));
    if (!made.ok() || !*made) {
      return fail(DataFlowRC::Failed, "HC o LG composition failed (0x%x).", made.ok() ? 1U : zarnCode(made));
    }
    TransPtr composed = std::move(*made);
    zarn_symtab* outputs = held(kR) ? words_.get() : nullptr;
    TransPtr hclg;
    VRN_TRY(flattened(*composed, nullptr, outputs, hclg));
    composed = nullptr;
    if (!search_) graph_ = nullptr;  // An utterance under way ends on the graph it began on.
    unwatchClasses(kLg, held(kLg).get());
    held(kHc) = nullptr;
    held(kLg) = nullptr;
    rom_[kHc] = nullptr;
    rom_[kLg] = nullptr;
    held(kHclg) = std::move(hclg);
    rom_[kHclg] = nullptr;
    phones_ = nullptr;
    hcDigest_ = {};
    hcDigestValid_ = false;
    words_ = RcPtr<zarn_symtab>(zarn_output_symbols(*held(kHclg)));
    return applyGraph();
  }

  Status setFrameStack(int stack) {
    const bool changed = stack != frameStack_;
    frameStack_ = stack;
    if (!changed || !held(kLg)) return {};
    hcDigest_ = {};
    hcDigestValid_ = false;
    VRN_TRY(rebuildHc());
    return applyGraph();
  }

  // HC for lg's phones, from the acoustic model's name set; nothing while the phones are those of the present HC.
  Status rebuildHc() {
    if (!held(kLg)) return {};
    if (!names_) VRN_TRY(findNames(*this, namesKey_, kScorePort, names_));
    zarn_symtab* phones = zarn_input_symbols(*held(kLg));
    if (!phones) return fail(DataFlowRC::Failed, "Could not create HC.");
    phones->updateDigest();
    if (hcDigestValid_ && phones->digest() == hcDigest_) return {};
    hcDigest_ = phones->digest();
    hcDigestValid_ = true;
    TransPtr built = zarn_am_hc_all_symbols(*names_, held(kLg).get(), nullptr, phones, false, false, frameStack_);
    if (!built) return fail(DataFlowRC::Failed, "Could not create HC.");
    TransPtr minimal = zarn_minimize(*built);
    ZarnOr<RcPtr<nanotrans>> converted =
        minimal ? toNano(*minimal, kFlatWeightBits, zarn_input_symbols(*minimal), zarn_output_symbols(*minimal))
                : zarnError(ZarnKind::OutOfMemory);
    if (const ZarnStatus stopped = zarn_determinize_status(*minimal); converted.ok() && !stopped.ok()) {
      return fail(DataFlowRC::Failed, "HC conversion to ltran failed (0x%x). %.*s", zarnCode(stopped),
                  static_cast<int>(stopped.message().size()), stopped.message().data());
    }
    if (!converted.ok()) {
      return fail(DataFlowRC::Failed, "HC conversion to ltran failed (0x%x).", zarnCode(converted));
    }
    RcPtr<nanotrans> nano = std::move(*converted);
    zarn_sort_arcs(*nano);
    if (useRom_ != 0) {
      return dataFlowSetRomTransducer(flow(), static_cast<RomForm>(useRom_), roleOf(kHc).romName, rom_[kHc].get(),
                                      nano.get());
    }
    RcPtr<ByteStream> stream;
    VRN_TRY(dataFlowWriteTransducer(*this, *nano, "HC", stream));
    return dataFlowSetRef(flow(), roleOf(kHc).name, stream);
  }

  // ---- Classes.

  RcPtr<ClassNameList>& classList(Slot slot) { return slot == kLg ? lgClasses_ : sClasses_; }
  ClassSettingNames classNames(Slot slot, bool adding) const {
    if (slot == kLg) return {kClassPrefix, kClassWeightPrefix, adding ? addClassesKey_ : removeClassesKey_};
    return {kNluClassPrefix, {}, adding ? addNluClassesKey_ : removeNluClassesKey_};
  }

  // The class subscriptions end with the element, and the settings that "remove-classes-key" and
  // "remove-nlu-classes-key" name are cleared.
  void beforeLeaving() override {
    unwatchClasses(kLg, held(kLg).get());
    unwatchClasses(kS, held(kS).get());
  }

  Status watchClasses(Slot slot) {
    return dataFlowWatchClassSettings(flow(), held(slot).get(), classNames(slot, true), classList(slot));
  }
  void unwatchClasses(Slot slot, const zarn_trans* t) {
    if (hasClasses(t)) dataFlowUnwatchClassSettings(flow(), t, classNames(slot, false), classList(slot));
  }

  // Fills in the classes that no setting gave from the model's class library; lg then may be composed ahead.
  Status loadClasses(Slot slot) {
    zarn_trans* t = held(slot).get();
    if (!hasClasses(t)) return dataFlowGetRC(flow());
    if (classLoading_.pending == 0) classLoading_.missing = 0;
    const ClassSettingNames names = classNames(slot, true);
    const TransPtr keep = held(slot);
    if (slot == kS) return classTransLoadClasses(flow(), t, classLoading_, sClasses_, names.prefix, prefix_, ":s");
    VRN_TRY(classTransLoadClasses(flow(), t, classLoading_, lgClasses_, names.prefix, prefix_, ":lg"));
    VRN_TRY(classTransLoadClasses(flow(), t, classLoading_, lgClasses_, names.prefix, prefix_, ""));
    if (classLoading_.pending == 0 && classLoading_.missing == 0 && preCompose_ != 0 && held(kLg) == keep &&
        held(kHc)) {
      return preCompose(false);
    }
    return {};
  }

  // A class given through its setting, from the root: class.NAME for lg, nlu-class.NAME for s.
  Status writeClass(Slot slot, std::string_view key, DataFlowSetting& setting) {
    if (setting.readRequest) {
      setting.value.reference = nullptr;
      return {};
    }
    const bool ofLg = slot == kLg;
    auto* stream = rcCast<ByteStream>(setting.value.reference.get());
    if (!stream && setting.value.reference) return refuseValue(flow(), setting);
    TransPtr cls;
    Status pending;
    if (stream) {
      pending = dataFlowReadTransducer(*this, *stream, "fst", cls, ofLg ? phones_.get() : nullptr,
                                       ofLg ? words_.get() : nullptr);
      if (pending.ok() && ofLg) {
        adopt(Shared::Phones, zarn_input_symbols(*cls));
        adopt(Shared::Words, zarn_output_symbols(*cls));
      }
      if (pending.ok() && hasClasses(cls.get())) pending = dataFlowRequireVersion(flow(), kClassTransducerVersion);
    }
    if (pending.ok()) pending = applyGraph();
    zarn_trans* target = held(slot).get();
    if (pending.ok() && cls && hasClasses(target)) {
      pending = dataFlowRequireVersion(flow(), kClassTransducerVersion);
      if (pending.ok()) {
        const std::string_view prefix = classNames(slot, true).prefix;
        const DataFlowRC rc = classTransSetClass(flow(), *target, prefix, key, cls);
        if (!failed(rc) && (ofLg || held(kS) == held(kLg))) {
          pending = rebuildHc();
          if (pending.ok()) pending = applyGraph();
        }
        if (failed(rc)) pending = rc;
        if (pending.ok()) pending = watchClasses(slot);
      }
    }
    if (!pending.ok()) return pending;
    return loadClasses(slot);
  }

  Status classWeight(std::string_view name, DataFlowSetting& setting) {
    String label(1, '~');
    label += name;
    zarn_trans* lg = held(kLg).get();
    if (setting.readRequest) {
      const ZarnOr<float> weight = lg ? classWeightOf(lg, label) : ZarnOr<float>(zarnError(ZarnKind::NullTarget));
      if (!weight.ok()) {
        return fail(DataFlowRC::InvalidArgument, "Get weight for class \"%s\" failed: %s", label.c_str(),
                    zarn_error_kind_text(weight.status().code()));
      }
      giveValue(static_cast<double>(*weight), setting);
      return {};
    }
    double value = 0;
    (void)takeValue(setting, value);
    const ZarnStatus set =
        lg ? setClassWeight(lg, label, static_cast<float>(value)) : ZarnStatus(zarnError(ZarnKind::NullTarget));
    if (!set.ok()) {
      return fail(DataFlowRC::InvalidArgument, "Set weight for class \"%s\" failed: %s", label.c_str(),
                  zarn_error_kind_text(set.code()));
    }
    // The composition keeps the arcs it has made, with the old weight: it is made again.
    if (!search_) {
      invalidate();
      return {};
    }
    return applyGraph();
  }

  Status onOtherSetting(const char* name, DataFlowSetting& setting) override {
    const std::string_view key = name;
    const Key kind = setting.key->index;
    if (kind == Key::Weight && key.starts_with(kClassWeightPrefix)) {
      return classWeight(key.substr(std::string_view(kClassWeightPrefix).size()), setting);
    }
    if (kind == Key::Fst && key.starts_with(kClassPrefix)) return writeClass(kLg, key, setting);
    if (kind == Key::Fst && key.starts_with(kNluClassPrefix)) return writeClass(kS, key, setting);
    return DataFlowRC::SettingNotFound;
  }

  // Every library class ("s." and a name) of the transducer must be present before a run or a save.
  Status checkClasses(Slot slot, const char* name) {
    VRN_TRY(dataFlowGetRC(flow()));
    const zarn_trans* t = held(slot).get();
    if (!hasClasses(t)) return {};
    const RcPtr<ClassNameList> list = classNamesOf(*t);
    for (const String& cls : list->names) {
      if (!std::string_view(cls).starts_with(kLibraryClassMark)) continue;
      String label(1, '~');
      label += cls;
      // Not a class transducer, or no class of that name.
      if (const ZarnOr<TransPtr> present = classNetwork(t, label.c_str()); present.ok() && *present) continue;
      const String detail = libraryDetail();
      return fail(DataFlowRC::InvalidArgument, "Unknown %s%slibrary class \"%s\".%s", name, *name ? " " : "",
                  label.c_str(), detail.c_str());
    }
    return {};
  }

  // Why the library could not give a class.
  String libraryDetail() const {
    Element& root = dataFlowGetRoot(flow());
    if (!dataFlowHasSetting(root, prefix_ + ".language")) return " No suitable class library loaded.";
    const std::optional<String> version = tryGetString(root, prefix_ + ".format-version");
    if (!version) return " Class library format is too old.";
    if (semverSatisfies(*version, kLibraryFormat) != Semver::Satisfied) {
      return format(" Class library format is too old (found %s, need %s).", version->c_str(), kLibraryFormat);
    }
    return {};
  }

  Status checkAllClasses() {
    VRN_TRY(checkClasses(kLg, ""));
    return checkClasses(kS, "NLU");
  }

  // The table of the words that results and NLU give.
  zarn_symtab* outputTable() const {
    for (const Slot slot : {kS, kLg, kHclg}) {
      if (held(slot)) return zarn_output_symbols(*held(slot));
    }
    return nullptr;
  }

  // Tags "{_name" are written "{ name" for readers of the first format; the second needs a newer parser.
  Status prepareSave() {
    zarn_symtab* table = outputTable();
    if (table && targetVersion_ == 1) {
      bool changed = false;
      for (uint32_t id = 0; id < table->count(); ++id) {
        const std::string_view text = table->text(id);
        if (text.size() <= kTagMark.size() || !text.starts_with(kTagMark)) continue;
        String open(text);
        open[1] = ' ';
        table->rename(id, open);
        changed = true;
      }
      if (changed) {
        if (table->hasIndex()) {
          table->dropIndex();
          table->buildIndex();
        }
        table->updateDigest();
      }
    }
    if (table) {
      bool tagged = false;
      table->forEach([&](uint32_t, const char* text) {
        const std::string_view label = text;
        tagged = label.size() > kTagMark.size() && label.starts_with(kTagMark);
        return tagged;
      });
      if (tagged) VRN_TRY(dataFlowSetInt(flow(), keyName(Key::ParserVersion), 2));
    }
    VRN_TRY(dataFlowGetRC(flow()));
    return checkAllClasses();
  }

  // A text to interpret as if it had been heard: the next push sends its result, without a frame.
  Status setNluInput(RcPtr<void> text) {
    if (!text) return {};
    if (!held(kS)) {
      return fail(DataFlowRC::InvalidArgument, "Cannot set \"%s\", model does not have an NLU component.",
                  keyName(Key::NluInput));
    }
    const char* given = rcAsText(text.get());
    pendingText_ = String(given ? given : "");
    pendingNlu_.clear();
    const DataFlowRC rc = nluResultsFromText(flow(), *held(kS), showSilence_ != 0, frameMs_, pendingText_,
                                             static_cast<uint64_t>(nluMatchMax_), pendingNlu_);
    hasPendingText_ = !failed(rc);
    if (search_) VRN_TRY(declareScores(0));
    return rc;
  }

  Status setPrefix(String prefix) {
    prefix_ = prefix.empty() ? String(kDefaultLibrary) : std::move(prefix);
    return {};
  }

  Status setParserVersion(int version) {
    parserVersion_ = version;
    return dataFlowRequireVersion(flow(), kTaggedParserVersion);
  }

  // The graph that the search runs on, from the transducers at hand.
  Status buildGraph() {
    graph_ = nullptr;
    const TransPtr& hclg = held(kHclg);
    const TransPtr& hc = held(kHc);
    const TransPtr& lg = held(kLg);
    if (hclg && !hc && !lg) {
      graph_ = hclg;
      return {};
    }
    if (!hclg && hc && lg) {
      ZarnOr<TransPtr> composed = composeTrans(*hc, *lg);
      if (!composed.ok() || !*composed) {
        return fail(DataFlowRC::InitFailed, "HC o LG: %s",
                    zarn_error_kind_text(composed.ok() ? zarnError(ZarnKind::BadData) : composed.status().code()));
      }
      graph_ = std::move(*composed);
      return {};
    }
    if (!hclg && !hc && !lg) return fail(DataFlowRC::ConfigMissing, "FST configuration is missing.");
    return fail(DataFlowRC::ConfigMissing, "Need hclg, or hc and lg FSTs. Found: (%s %s %s).", hclg ? "hclg" : "",
                hc ? "hc" : "", lg ? "lg" : "");
  }

  // After a transducer changes. An utterance under way keeps the graph it began on, so that its result is whole and
  // its times hold: the new graph is taken when the next utterance begins, and at once while none is open.
  bool utteranceOpen() const { return frames_ > 0 && !done_; }
  Status applyGraph() {
    if (!search_) return {};
    if (utteranceOpen()) {
      graphPending_ = true;
      return {};
    }
    return takeGraph();
  }

  // The search goes on over the graph of the transducers at hand, or is dropped while there is none.
  Status takeGraph() {
    graphPending_ = false;
    Status built = buildGraph();
    if (built.code() == DataFlowRC::ConfigMissing) dataFlowClearError(flow());
    if (!built.ok()) {
      search_.reset();
      invalidate();
      if (built.code() == DataFlowRC::ConfigMissing) return {};
      return built;
    }
    if (failed(setSearchGraph(*search_, *graph_))) {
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
    startOffsetMs_ = offsetMs_ = ms;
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
    VRN_TRY(checkAllocation(static_cast<uint64_t>(resultMax_), kResultBytes));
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
    graphPending_ = false;
    resetUtterance();
    offsetMs_ = startOffsetMs_;  // The stream's first frame lies there; later utterances follow on.
    VRN_TRY(declare({input(kScorePort, sizeof(int16_t) * frameLength_).chunks(1, 2),
                     input("marker", sizeof(void*)).objects().optional(),
                     output(kMaskPort, frameLength_).chunks(maskMinimum(), 2), resultPort(Direction::Out)}));
    if (hasPendingText_) VRN_TRY(declareScores(0));
    return {};
  }

  size_t maskMinimum() const { return useStateMask_ != 0 ? 1 : 0; }

  Status createSearch() {
    Owned<zarn_durations> durations = zarn_durations_parse(std::string_view(durations_));
    uint64_t budget = saturate<uint64_t>(ramLimit_);
    if (budget == 0) budget = saturate<uint64_t>(poolBlocks_ * maxPools_ * 32);
    search_.reset();
    zarn_trans* lm = held(kR).get();  // The search takes over one reference of its own.
    if (lm) zarn_retain(*lm);
    ZarnOr<Owned<zarn_search>> made =
        makeSearchInBudget(*graph_, lm, budget, static_cast<float>(lmw_), &modelNames_, static_cast<float>(frameMs_),
                           durations.get(), saturate<uint64_t>(absCobeam_), 0, static_cast<uint64_t>(resultMax_));
    if (!made.ok()) {
      const auto bytes = static_cast<unsigned long long>(budget);
      if (made.status().code() == zarnError(ZarnKind::OutOfMemory)) {
        return fail(DataFlowRC::NoMemory,
                    "The search cannot be made: its budget of %llu bytes is more than memory holds.", bytes);
      }
      return fail(DataFlowRC::InitFailed, "The search cannot be made within a budget of %llu bytes: it is too small.",
                  bytes);
    }
    search_ = std::move(*made);
    if (failed(seedSearch(*search_, *graph_))) {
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
    beginMs_.reset();
    endMs_.reset();
    if (search_ && graph_ && !graphPending_) {
      if (failed(setSearchGraph(*search_, *graph_))) search_->failed = true;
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
      case DataFlowEvent::RunStart:
        VRN_TRY(checkAllClasses());
        running_ = true;
        return {};
      case DataFlowEvent::RunStop:
        running_ = false;
        return {};
      case DataFlowEvent::Save:
        return prepareSave();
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
        // Once the utterance is done there is nothing left to wait for.
        return search_ && !done_ ? awaitEnd() : Status{};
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

    if (hasPendingText_) return sendPendingText(results);
    // A graph written during the last utterance, whose result has gone out, is taken before the next one begins.
    if (graphPending_ && !utteranceOpen()) {
      VRN_TRY(takeGraph());
      if (!search_) return fail(DataFlowRC::ConfigMissing, "FST configuration is missing.");
    }
    if (done_) {
      passOver(scores, markers, mask);
      return {};
    }
    EndReason reason = EndReason::None;
    const bool hadFrame = scores.available > 0;
    if (hadFrame) {
      VRN_TRY(takeFrame(scores, mask));
      VRN_TRY(partialCheck(results, reason));
      // A handler may have taken the graph away, and the search with it: the bin is initialised again before the next
      // frame, and says what is missing.
      if (!search_) return {};
    } else {
      reason = streamEnded_ ? EndReason::StreamEnd : EndReason::Flush;
    }
    if (takeMarker(markers)) return endUtterance(results, EndReason::Marker);
    const bool ends = hadFrame ? reason > EndReason::Flush : reason == EndReason::StreamEnd || flushing_;
    if (ends) return endUtterance(results, reason);
    return heapCheck();
  }

  Status sendPendingText(DataFlowPort& results) {
    hasPendingText_ = false;
    RcPtr<DataFlowDecoderResult> result;
    Status built = textResult(result);
    if (built.ok()) sendResult(results, result.disown());
    VRN_TRY(declareScores(1));
    return built;
  }

  // Once the utterance is done, frames and markers go by unread until the next reset.
  void passOver(DataFlowPort& scores, DataFlowPort& markers, DataFlowPort& mask) {
    scores.moved = scores.available;
    markers.moved = markers.available;
    mask.moved = mask.available;
    ++frames_;
  }

  // Takes the next marker, if there is one: true when it ends the utterance. An end marker stays on the port until
  // the frames reach its sample; a begin or hold-over marker only goes by, and any other ends the utterance at once.
  bool takeMarker(DataFlowPort& markers) {
    if (markers.available <= markers.moved) return false;
    const auto* marker = rcCast<VadMarker>(markers.as<void*>()[markers.moved]);
    if (marker && marker->kind == VadMarker::Kind::End && !framesReach(*marker)) return false;
    ++markers.moved;
    if (!marker) return true;
    switch (marker->kind) {
      case VadMarker::Kind::Begin:
        offsetMs_ = marker->beginMs;
        return false;
      case VadMarker::Kind::HoldOverReached:
        return false;
      default:
        return true;
    }
  }

  bool framesReach(const VadMarker& marker) const {
    const double at = std::floor(offsetMs_ / frameMs_) + static_cast<double>(frames_);
    const double rate = marker.sampleRate > 0 ? marker.sampleRate : sampleRate_;
    const double wanted = std::floor(static_cast<double>(marker.sample) / rate * kMsPerSecond / frameMs_);
    return at >= wanted;
  }

  Status takeFrame(DataFlowPort& scores, DataFlowPort& mask) {
    auto* frame = static_cast<int16_t*>(scores.data);
    const uint32_t states = names_->stateCount;
    for (int i = 0; i < kExtraModels; ++i) frame[states + i] = extraScore(models_[i][0]);
    fill_.frame = frame;
    fill_.count = states + kExtraModels;
    const ZarnStatus pushed = pushFrame(*search_, fill_);
    ++frames_;
    scores.moved = 1;
    if (mask.available > 0 && useStateMask_ != 0) {
      const size_t bytes = std::min(search_->stateMask.size(), mask.elementSize);
      std::memcpy(mask.data, search_->stateMask.data(), bytes);
      std::memset(static_cast<std::byte*>(mask.data) + bytes, 0, mask.elementSize - bytes);
      mask.moved = 1;
    }
    if (ramLimit_ > 0 && !roomWarned_ && std::ranges::any_of(search_->failures, [](uint64_t n) { return n > 0; })) {
      roomWarned_ = true;
      consolePrint(Console::Err,
                   "%s: a \"%s\" of %.0f bytes leaves the search too little room; it drops hypotheses and may hear "
                   "nothing.\n",
                   fullName.c_str(), keyName(Key::RamLimit), ramLimit_);
    }
    if (pushed.code() == zarnError(ZarnKind::OutOfMemory) || search_->failed) {
      return fail(DataFlowRC::NoMemory, "The search ran out of room and ignores frames until it is reset.");
    }
    return {};
  }

  static int16_t extraScore(double likelihood) {
    const double value = std::max(likelihood, static_cast<double>(kLeastLikelihood));
    return saturate<int16_t>(std::trunc(kModelScoreScale * std::log(value)));
  }

  double nowMs() const { return static_cast<double>(frames_) * frameMs_ + offsetMs_; }

  bool endpointing() const { return leadingSilenceMs_ + trailingSilenceMs_ + maxRecordingMs_ > 0; }

  Status partialCheck(DataFlowPort& results, EndReason& reason) {
    const double since = static_cast<double>(frames_ - partialMark_) * frameMs_;
    const bool due = intervalMs_ > 0 ? since >= intervalMs_ : endpointing() && since >= kEndpointPeriodMs;
    if (!due) return {};
    extracting_ = true;
    partialMark_ = frames_;
    if (intervalMs_ <= 0) {
      // Only the phones decide where speech begins and ends: they are read into lists that are kept, with the labels
      // of the search.
      const bool any =
          zarn_search_best_phones(*graph_, *search_, checkedStates_, checkedPhones_) > 0 || search_->active->count > 0;
      if (!stop_) VRN_TRY(endpoint(any ? &checkedPhones_ : nullptr, reason));
      return {};
    }
    Extraction found;
    extract(found);
    if (!stop_ && endpointing()) VRN_TRY(endpoint(found.phones.get(), reason));
    if (!stop_) {
      RcPtr<DataFlowDecoderResult> partial;
      VRN_TRY(buildResult(true, found, 0, nullptr, partial));
      sentPartial_ = partial.get();
      sendResult(results, partial.disown());
    }
    return {};
  }

  void extract(Extraction& out) const {
    zarn_search_best_words(*graph_, *search_, out.words);
    // The search may time the close of a path a frame past the last one it was given, and an utterance cut short
    // by "max-recording" ends now: no word of it lies later, where the next utterance begins.
    const auto now = saturate<int32_t>(static_cast<double>(frames_) * frameMs_);
    for (AlignedSpan& span : out.words.times) {
      span.start = std::min(span.start, now);
      span.end = std::min(span.end, now);
    }
    auto phones = makeOwned<seglist>();
    if (zarn_search_phone_seglist(*graph_, *search_, *phones) > 0 || search_->active->count > 0) {
      out.phones = std::move(phones);
    }
    out.nota = zarn_search_nota_state(*graph_, *search_);
  }

  Status raiseEvent(Key handler) const {
    const DataFlowRC rc = raise(handler);
    if (failed(rc)) return rc;
    return {};
  }
  Status raiseEvent(Key handler, EndReason why, EndReason& reason) const {
    reason = why;
    return raiseEvent(handler);
  }

  // Without phones the search holds no path at all.
  template <typename Label>
  Status endpoint(const BasicSeglist<Label>* phones, EndReason& reason) {
    if (!phones) {
      if (!beginMs_) return raiseEvent(Key::Silence, EndReason::Silence, reason);
      endMs_ = beginMs_;
      return raiseEvent(Key::End, EndReason::End, reason);
    }
    const SpeechSpan speech = speechIn(*phones, frameMs_);
    const double now = nowMs();
    if (!beginMs_ && speech.begin >= 0) {
      beginMs_ = std::max(offsetMs_, offsetMs_ + speech.begin - backoffMs_);
      VRN_TRY(raiseEvent(Key::Begin));
    }
    if (leadingSilenceMs_ != 0 && speech.leading >= leadingSilenceMs_)
      VRN_TRY(raiseEvent(Key::Silence, EndReason::Silence, reason));
    if (trailingSilenceMs_ != 0 && !endMs_ && speech.trailing >= trailingSilenceMs_) {
      endMs_ = std::min(now, speech.end + offsetMs_ + holdOverMs_);
      VRN_TRY(raiseEvent(Key::End, EndReason::End, reason));
    }
    if (maxRecordingMs_ != 0 && beginMs_ && now - *beginMs_ > maxRecordingMs_) {
      endMs_ = std::min(now, speech.end + offsetMs_ + holdOverMs_);
      VRN_TRY(raiseEvent(Key::Limit, EndReason::Limit, reason));
    }
    return {};
  }

  Status heapCheck() {
    if (ramGrowthLimit_ <= 0) return {};
    // In whole frames, at least one: an interval under a millisecond checks every frame.
    const auto period = saturate<uint64_t>(std::max(1.0, std::floor((checkIntervalMs_ - 1) / frameMs_) + 1));
    if (frames_ % period != 0) return {};
    const double growth = heapInUse() - heapBaseline_;
    if (growth <= ramGrowthLimit_) return {};
    VRN_TRY(reset());
    return fail(DataFlowRC::NoMemory, "composition heap use of %.0f bytes exceeded set limit of %.0f.", growth,
                ramGrowthLimit_);
  }

  // ---- Utterances.

  Status endUtterance(DataFlowPort& results, EndReason reason) {
    if (nail_ != 0) zarn_search_finish(*graph_, *search_, nail_ - 1);
    zarn_search_add_final_weights(*graph_, *search_);
    if (reason == EndReason::Silence) {
      if (sentPartial_) sentPartial_->set(DataFlowDecoderResult::kPartial, false);
    } else {
      VRN_TRY(finalResult(results));
    }
    if (reason >= EndReason::Silence) {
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
    NluLists nlu;
    const bool interpreted = held(kS) && !found.words.words.empty();
    if (interpreted) VRN_TRY(interpret(found, entries, nlu));
    RcPtr<DataFlowDecoderResult> result;
    VRN_TRY(buildResult(false, found, entries, interpreted ? &nlu : nullptr, result));
    if (endpointing() && !beginMs_) return {};
    sendResult(results, result.disown());
    return {};
  }

  // The NLU interpretations of the best words and of the other n-best texts. Under a memory budget in pools the
  // search makes room for the NLU while it runs, and is made again after it.
  Status interpret(const Extraction& found, size_t entries, NluLists& nlu) {
    const bool makeRoom = maxPools_ != 0;
    if (makeRoom) search_.reset();
    const WordAlignment& words = found.words;
    const Tokens tokens(words);
    nlu.resize(std::max<size_t>(entries, 1));
    const bool silences = showSilence_ != 0;
    const auto matches = static_cast<uint64_t>(nluMatchMax_);
    DataFlowRC rc = nluResultsFromTokens(flow(), *held(kS), silences, frameMs_, tokens.texts, tokens.times,
                                         words.scores, matches, nlu[0]);
    for (size_t i = 1; i < entries && !failed(rc); ++i) {
      rc = nluResultsFromText(flow(), *held(kS), silences, frameMs_, resultTexts_[i], matches, nlu[i]);
    }
    if (makeRoom) VRN_TRY(createSearch());
    return rc;
  }

  // The result of an "nlu-input" text: the text as the one word and phrase, with its interpretations.
  Status textResult(RcPtr<DataFlowDecoderResult>& out) {
    RcPtr<DataFlowDecoderResult> result = lvcsrResultNew();
    auto words = makeOwned<seglist>();
    Segment entry;
    entry.label = pendingText_;
    words->segments.push_back(entry);
    result->phrase = seglistCopy(words.get());
    result->words = std::move(words);
    result->nluLists.resize(1);
    result->nluLists[0] = std::move(pendingNlu_);
    pendingNlu_.clear();
    result->frameMs = static_cast<float>(frameMs_);
    result->frameOffset = saturate<uint32_t>(std::trunc(offsetMs_ / frameMs_));
    result->set(DataFlowDecoderResult::kShowSilence, showSilence_ != 0);
    resultTextsFromWordLists(*result);
    out = std::move(result);
    return {};
  }

  // The n best texts, each with its score, in buffers that grow to fit.
  Status collectNbest(size_t& count) {
    count = 0;
    for (int j = 0; j < resultMax_; ++j) {
      if (resultTexts_.size() <= count) resultTexts_.resize(count + 1);
      if (resultScores_.size() <= count) resultScores_.resize(count + 1);
      String& text = resultTexts_[count];
      text.resize(std::max(text.capacity(), kResultTextRoom));
      ZarnStatus written = writeResultText(*search_, j, text.data(), text.size());
      while (written.code() == zarnError(ZarnKind::OutOfMemory) && text.size() < kStreamLimit) {
        text.resize(text.size() * 2);
        written = writeResultText(*search_, j, text.data(), text.size());
      }
      if (!written.ok()) break;
      text.resize(std::strlen(text.c_str()));
      if (text.empty()) continue;
      const ZarnOr<float> score = resultScore(*search_, j);
      if (score.status().code() == zarnError(ZarnKind::BadParameters)) break;
      if (!score.ok()) return fail(DataFlowRC::Failed, "N-best: %s\n", zarn_error_kind_text(score.status().code()));
      resultScores_[count++] = *score;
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
    const Tokens tokens(words);
    return wordListFromTokens(showSilence_ != 0, frameMs_, tokens.texts, tokens.times, words.scores);
  }

  Status buildResult(bool partial, const Extraction& found, size_t entries, NluLists* nlu,
                     RcPtr<DataFlowDecoderResult>& out) const {
    RcPtr<DataFlowDecoderResult> result = lvcsrResultNew();
    Owned<seglist> words = wordList(found.words);
    auto phrase = makeOwned<seglist>();
    Segment first;
    int32_t total = 0;
    for (const Segment& word : words->segments) total += word.score;
    first.label = found.nota != kNotaAbove ? String("<no-match/>") : wordListJoin(*words);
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
      if (nlu) {
        for (size_t i = 0; i < result->nluLists.size() && i < nlu->size(); ++i) {
          result->nluLists[i] = std::move((*nlu)[i]);
        }
      } else {
        result->nluLists[0].push_back(seglistCopy(words.get()));
      }
    }
    result->frameMs = static_cast<float>(frameMs_);
    result->frameOffset = saturate<uint32_t>(std::trunc(offsetMs_ / frameMs_));
    result->set(DataFlowDecoderResult::kNoMatch, found.nota != kNotaAbove);
    result->set(DataFlowDecoderResult::kPartial, partial);
    result->set(DataFlowDecoderResult::kShowSilence, showSilence_ != 0);
    result->phrase = std::move(phrase);
    result->words = std::move(words);
    result->phones = found.phones ? seglistCopy(found.phones.get()) : nullptr;
    if (nlu) resultTextsFromWordLists(*result);
    out = std::move(result);
    return {};
  }

  // ---- Times of speech, for the handlers.

  static Status knownTime(std::optional<double> ms, double& out) {
    if (!ms) return DataFlowRC::SettingNotAvailable;
    out = *ms;
    return {};
  }
  Status beginMs(double& out) const { return knownTime(beginMs_, out); }
  Status endMs(double& out) const { return knownTime(endMs_, out); }
  Status beginFrame(int32_t& out) const { return frameOf(beginMs_, out); }
  Status endFrame(int32_t& out) const { return frameOf(endMs_, out); }
  Status beginSample(double& out) const { return sampleOf(beginMs_, out); }
  Status endSample(double& out) const { return sampleOf(endMs_, out); }
  Status frameOf(std::optional<double> ms, int32_t& out) const {
    double known = 0;
    VRN_TRY(knownTime(ms, known));
    out = saturate32(std::floor(known / frameMs_));
    return {};
  }
  Status sampleOf(std::optional<double> ms, double& out) const {
    double known = 0;
    VRN_TRY(knownTime(ms, known));
    out = std::floor(sampleRate_ * known / kMsPerSecond);
    return {};
  }

  // ---- State.

  TransPtr trans_[kSlots];
  RcPtr<CntrObj> rom_[kSlots];  // The stored records that the transducers were made over.
  TransPtr graph_;
  RcPtr<zarn_symtab> phones_, words_;
  Sha1Digest hcDigest_{};  // Of the phone table that the present HC was made for.
  bool hcDigestValid_ = false;
  RcPtr<ClassNameList> lgClasses_, sClasses_;
  ClassLoading classLoading_;
  RecordRef<Names> names_;
  ModelNames modelNames_;
  Owned<zarn_search> search_;
  FrameFill fill_;

  String namesKey_, durations_, sampleRateKey_, prefix_{kDefaultLibrary};
  String addClassesKey_, removeClassesKey_, addNluClassesKey_, removeNluClassesKey_;

  int frameStack_ = 0;
  int useRom_ = 0;
  int preCompose_ = 0;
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
  String pendingText_;  // Of "nlu-input", with its interpretations, for the next push.
  Vector<Owned<seglist>> pendingNlu_;
  bool hasPendingText_ = false;

  size_t frameLength_ = 0;
  uint64_t frames_ = 0;       // Since the last reset.
  uint64_t partialMark_ = 0;  // The frame count at the last partial check.
  double offsetMs_ = 0;       // The time of frame 0.
  double startOffsetMs_ = 0;  // Of the first frame of the stream.
  // Where speech begins and ends in this utterance, once known; with a negative start offset either may be below 0.
  std::optional<double> beginMs_, endMs_;
  double heapBaseline_ = 0;
  double sampleRate_ = 16000;
  DataFlowDecoderResult* sentPartial_ = nullptr;  // Put on the output by this push.
  // The best path's phones at the last check for where speech begins and ends, with the room to find them.
  BorrowedSeglist checkedPhones_;
  StateAlignment checkedStates_;
  bool extracting_ = false, stop_ = false, running_ = false, flushing_ = false, streamEnded_ = false;
  bool markerConnected_ = false, done_ = false;
  bool graphPending_ = false;  // The transducers changed during an utterance; its end takes the new graph.
  bool roomWarned_ = false;    // That "ram-limit" leaves the search too little room, said once.
};

}  // namespace

VRN_ELEMENT(dataFlow_register_decoderZarn, LvcsrDecoder)

}  // namespace vrn
