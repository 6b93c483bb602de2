// "spotfilter-nlu": interprets each final result's phrase texts with an NLU transducer, and gives each phrase the text
// of its best interpretation.
//
// The transducer comes as a stream ("s") or as a stored record ("config:s"), and "use-rom" moves it between the two.
// A class transducer's classes are settings of their own, "nlu-class." and the class name, which the element watches;
// a class that none of them supplies is read from the model's class library, named by "prefix".
#include <algorithm>

#include "core/records/zarn.h"
#include "dataflow/element/element.h"
#include "dataflow/transducers/class_settings.h"
#include "dataflow/transducers/rom_settings.h"
#include "dataflow/transducers/stream_settings.h"
#include "dataflow/transducers/word_lists.h"
#include "search/filters/result_filter.h"
#include "zarn/classes/class_forms.h"
#include "zarn/classes/classtrans.h"
#include "zarn/nano/nano_forms.h"

namespace vrn {
namespace {

constexpr std::string_view kDefaultLibrary = "class-lib.enUS.12";
constexpr std::string_view kClassPrefix = "nlu-class.";
constexpr std::string_view kLibrarySuffix = ":s";
constexpr const char* kRomKey = "config:s";
constexpr const char* kStreamKey = "s";
constexpr Range kRomModes{0, 2, "%s value must be 0, 1, or 2, not %i."};
constexpr Range kMatches{1, Range::kNoLimit, "%s value must be > 0, not %i."};

class LightNlu final : public ResultFilter {
 public:
  using Self = LightNlu;
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-nlu", "lightweight NLU processing"};

  static constexpr auto settings() {
    return settingTable(setting<&Self::setRom>(Key::ConfigS).accepts<ZarnNanoRom, ZarnClassRom>(),
                        setting<&Self::setAddKey>(Key::AddNluClassesKey),
                        setting<&Self::maxMatches_>(Key::NluMatchMax).within(kMatches),
                        setting<&Self::setPrefix>(Key::Prefix).heldIn<&Self::prefix_>(),
                        setting<&Self::setRemoveKey>(Key::RemoveNluClassesKey),
                        setting<&Self::setStream>(Key::S).readBy<&Self::readStream>(),
                        setting<&Self::setUseRom>(Key::UseRom).within(kRomModes).heldIn<&Self::useRom_>());
  }

 private:
  // ---- Results.

  Status process(DataFlowDecoderResult& result, bool& passes) override {
    passes = true;
    if (result.has(DataFlowDecoderResult::kPartial) || !nlu_) return {};
    // An early final result comes again as the same object, once its end is confirmed. It has its matches, and its
    // texts are theirs now, which the transducer may no longer read as it read the words.
    if (early_.comesAgain(result)) return {};
    early_.remember(result);
    const size_t entries = result.phrase ? result.phrase->count() : 0;
    result.nluLists.clear();  // Lists that an earlier element attached are replaced.
    result.nluLists.resize(entries);
    DataFlowRC rc = DataFlowRC::Ok;
    for (size_t i = 0; i < entries && !failed(rc); ++i) {
      rc = nluResultsFromText(*this, *nlu_, result.has(DataFlowDecoderResult::kShowSilence), result.frameMs,
                              result.phrase->segments[i].label, static_cast<uint64_t>(maxMatches_), result.nluLists[i]);
    }
    resultTextsFromWordLists(result);
    return rc;
  }

  // ---- The transducer.

  ClassSettingNames classNames(const String& listSetting) const {
    return {.prefix = kClassPrefix, .weightPrefix = {}, .listSetting = listSetting};
  }

  DataFlowRC watch() { return dataFlowWatchClassSettings(*this, nlu_.get(), classNames(addKey_), classes_); }

  // Ends the watches of the transducer that `old` was, unless the new one is a class transducer, which took them over.
  void unwatchUnlessClasses(const TransPtr& old) {
    if (!zarn_is_classtrans2(nlu_.get())) dataFlowUnwatchClassSettings(*this, old.get(), classNames(addKey_), classes_);
  }

  DataFlowRC loadClasses() {
    return classTransLoadClasses(*this, nlu_.get(), loading_, classes_, kClassPrefix, prefix_, kLibrarySuffix);
  }

  Status fromRom(const CntrObj& object) {
    const auto fromRecord = [&]() -> ZarnOr<TransPtr> {
      if (const auto* classes = object.as<ZarnClassRom>()) {
        return zarnAnswerAs<TransPtr>(classtrans2FromRom(*classes, nullptr, nullptr));
      }
      if (const auto* nano = object.as<ZarnNanoRom>())
        return zarnAnswerAs<TransPtr>(nanoFromRom(*nano, nullptr, nullptr));
      return zarnError(ZarnKind::BadData);
    };
    ZarnOr<TransPtr> made = fromRecord();
    if (made.ok()) {
      nlu_ = std::move(*made);
      return {};
    }
    nlu_ = nullptr;
    const ZarnError code = made.status().code();
    return fail(DataFlowRC::InvalidArgument, "%s: %s %s", kRomKey, zarn_error_component_text(code),
                zarn_error_kind_text(code));
  }

  Status setRom(RcPtr<CntrObj> object) {
    const TransPtr old = std::move(nlu_);
    const RcPtr<CntrObj> oldRom = std::exchange(rom_, object);  // Released after the transducer that reads it.
    Status rc;
    if (object) rc = fromRom(*object);
    if (failed(rc)) rom_ = nullptr;
    if (!failed(rc)) rc = watch();
    unwatchUnlessClasses(old);
    if (failed(rc)) return rc;
    return loadClasses();
  }

  Status setStream(RcPtr<ByteStream> stream) {
    TransPtr old = std::move(nlu_);
    if (rom_) VRN_TRY(dataFlowSetObject(*this, kRomKey, nullptr));  // Comes back through setRom, with nothing held.
    Status rc;
    if (stream) rc = dataFlowReadTransducer(*this, *stream, kStreamKey, nlu_);
    if (!failed(rc) && useRom_ != 0 && nlu_) {
      // The record takes the transducer's place, through setRom; `nlu_` is then the one that the record holds.
      const RomForm form = useRom_ == 2 ? RomForm::Classes : RomForm::Nano;
      TransPtr read = std::move(nlu_);
      nlu_ = read;
      rc = dataFlowSetRomTransducer(*this, form, kRomKey, rom_.get(), read.get());
    } else if (!failed(rc)) {
      rc = watch();
    }
    unwatchUnlessClasses(old);
    old = nullptr;
    if (failed(rc)) return rc;
    return loadClasses();
  }

  Status readStream(RcPtr<ByteStream>& out) const {
    if (!nlu_ || rom_) return {};
    return dataFlowWriteTransducer(*this, *nlu_, kStreamKey, out);
  }

  // A class arriving under "nlu-class." and its name.
  Status onOtherSetting(const char* name, DataFlowSetting& setting) override {
    const std::string_view key = name;
    if (!key.starts_with(kClassPrefix)) return DataFlowRC::SettingNotFound;
    if (setting.readRequest) return {};
    auto* stream = rcCast<ByteStream>(setting.value.reference.get());
    if (!stream) return {};
    TransPtr cls;
    VRN_TRY(dataFlowReadTransducer(*this, *stream, "fst", cls));
    if (!nlu_) return {};
    VRN_TRY(dataFlowRequireVersion(*this, kClassTransducerVersion));
    VRN_TRY(classTransSetClass(*this, *nlu_, kClassPrefix, key, cls));
    VRN_TRY(watch());
    return loadClasses();
  }

  // The class subscriptions end with the element, and the setting that "remove-nlu-classes-key" names is cleared.
  void beforeLeaving() override { dataFlowUnwatchClassSettings(*this, nlu_.get(), classNames(removeKey_), classes_); }

  // ---- Other settings.

  Status setUseRom(int mode) {
    useRom_ = mode;
    if (!nlu_) return {};
    if (mode != 0) {
      return dataFlowSetRomTransducer(*this, mode == 2 ? RomForm::Classes : RomForm::Nano, kRomKey, rom_.get(),
                                      nlu_.get());
    }
    if (!rom_) return {};
    const TransPtr held = nlu_;
    return dataFlowReapplySetting(*this, kRomKey, kStreamKey, &rom_, held.get());
  }

  void setAddKey(String key) { addKey_ = std::move(key); }
  void setRemoveKey(String key) { removeKey_ = std::move(key); }
  void setPrefix(String prefix) { prefix_ = prefix.empty() ? String(kDefaultLibrary) : std::move(prefix); }

  TransPtr nlu_;
  RcPtr<CntrObj> rom_;  // The record that `nlu_` was made from, if any.
  RcPtr<ClassNameList> classes_;
  ClassLoading loading_;
  String addKey_;
  String removeKey_;
  String prefix_ = String(kDefaultLibrary);
  int32_t maxMatches_ = 1;
  int32_t useRom_ = 0;
  EarlyResultWatch early_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterNlu, LightNlu)

}  // namespace vrn
