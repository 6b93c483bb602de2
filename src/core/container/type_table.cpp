#include "core/container/type_table.h"

#include <algorithm>
#include <string_view>

#include "core/container/fields.h"
#include "core/records/basic.h"
#include "core/records/bin_config.h"
#include "core/records/cepstrum.h"
#include "core/records/cnn.h"
#include "core/records/denoise.h"
#include "core/records/dnn.h"
#include "core/records/duration_model.h"
#include "core/records/enrollment.h"
#include "core/records/fbank.h"
#include "core/records/feature_context.h"
#include "core/records/feature_object.h"
#include "core/records/grammar.h"
#include "core/records/keyed.h"
#include "core/records/log_table.h"
#include "core/records/mfcc.h"
#include "core/records/names.h"
#include "core/records/nnpq.h"
#include "core/records/phone_rules.h"
#include "core/records/pmvdr.h"
#include "core/records/retired_front_ends.h"
#include "core/records/search.h"
#include "core/records/snr.h"
#include "core/records/spectrum.h"
#include "core/records/speech_detector.h"
#include "core/records/task_data.h"
#include "core/records/text_rules.h"
#include "core/records/text_to_phone.h"
#include "core/records/trigger_params.h"
#include "core/records/trigger_user.h"
#include "core/records/wave.h"
#include "core/records/zarn.h"

namespace vrn {
namespace {

template <typename Record>
constexpr const CntrType* described = &containerType<Record>();

template <size_t N>
struct TypeName {
  constexpr TypeName(const char (&name)[N]) { std::copy_n(name, N, text); }
  char text[N];
};

template <TypeName kName>
constexpr CntrType kUndescribed{kName.text};

// A type that is known by name only: it can be looked up, but not read or written.
template <TypeName kName>
constexpr const CntrType* named = &kUndescribed<kName>;

constexpr const CntrType* kTypes[] = {
    named<"adapt/adapt1">,
    described<AcousticModel>,
    described<BackgroundData>,
    described<BackgroundVec>,
    described<CharString>,
    named<"adapt/adaptCheckField1">,
    named<"adapt/adaptCluster1">,
    named<"adapt/adaptClusterData1">,
    named<"adapt/adaptContAdapt1">,
    named<"adapt/adaptContAdapt2">,
    named<"adapt/adaptContAdaptDecide1">,
    named<"adapt/adaptContAdaptDecide2">,
    named<"adapt/adaptContAdaptParams1">,
    described<ContAdaptParams2>,
    described<DiscrObC>,
    described<EnrollCheckObC>,
    named<"adapt/adaptEnrollmentCheckTrigger1">,
    named<"adapt/adaptEnrollmentCheckTriggerEnroll1">,
    described<SavedEnrollments1>,
    described<SavedEnrollments>,
    named<"adapt/adaptFeatureOb1">,
    described<FeatureObC1>,
    described<FeatureObC2>,
    described<FeatureObC3>,
    described<FeatureObC4>,
    described<FeatureObC5>,
    described<ModelTrig>,
    described<NnCheckParam>,
    described<NoiseLevels>,
    described<NoiseWave1>,
    described<NoiseWave2>,
    described<NoisyIdxReverb>,
    described<OperatingPoint>,
    described<AdaptParamsNnsv1>,
    described<AdaptParamsNnsv2>,
    described<AdaptParamsTrig1>,
    described<AdaptParamsTrig2>,
    named<"adapt/adaptPca1">,
    named<"adapt/adaptPca2">,
    named<"adapt/adaptPcaFeatVec1">,
    named<"adapt/adaptPcaParams1">,
    described<PcaParams2>,
    named<"adapt/adaptPcaPhnMapping1">,
    named<"adapt/adaptPcaSpeaker1">,
    named<"adapt/adaptPcaUser1">,
    named<"adapt/adaptRecog1">,
    described<ReverbSpec>,
    described<AdaptSeg>,
    described<TaskParamsHolder>,
    described<TaskParamsTrig>,
    named<"adapt/adaptTaskTrig1">,
    named<"adapt/adaptTriCatList1">,
    described<TriggerEnrollInputData>,
    described<TriggerEnrollData1>,
    described<TriggerEnrollData>,
    described<TriggerEnrollStats1>,
    described<TriggerEnrollStats>,
    described<TriggerEnrollSettings>,
    described<TriggerFeat>,
    named<"adapt/adaptTriggerSegSearch1">,
    described<TriggerUser1>,
    described<TriggerUser2>,
    described<TriggerUser3>,
    described<TriggerUser4>,
    described<TriggerUser5>,
    described<TriggerUser>,
    described<TriggerUserList>,
    named<"adapt/adaptTxtToPhn1">,
    described<TxtToPhnC>,
    described<SavedUsers1>,
    described<SavedUsers2>,
    described<SavedUsers3>,
    described<SavedUsers4>,
    described<SavedUsers5>,
    described<SavedUsers>,
    described<BackgroundHolder>,
    described<TaskDataTrig1>,
    described<TaskDataTrig10>,
    described<TaskDataTrig11>,
    described<TaskDataTrig2>,
    described<TaskDataTrig3>,
    described<TaskDataTrig4>,
    described<TaskDataTrig5>,
    described<TaskDataTrig6>,
    described<TaskDataTrig7>,
    described<TaskDataTrig8>,
    described<TaskDataTrig9>,
    described<ArrayS2D>,
    described<BinChannel>,
    described<BinConfig>,
    described<BinConnection>,
    described<BinElement>,
    described<BinPort>,
    described<BinSettingMap>,
    described<RetiredDenoiseFft>,
    described<Denoiser>,
    described<DenoiseParams>,
    named<"dnn/adaptParam">,
    described<DnnAlignedC>,
    described<DnnC>,
    described<DnnCArray>,
    named<"dnn/dataadapt">,
    described<DnnF>,
    named<"dnn/nC">,
    described<DnnN2>,
    described<DnnS>,
    described<DnnMbC>,
    described<DnnMbF>,
    described<EnergyDetectorState>,
    described<FloatFbankConstants>,
    described<FbankConstants>,
    described<fcontextObC>,
    described<fcontextOp>,
    described<RetiredSpeechDetector>,
    described<KeyedCodeStream>,
    described<KeyedDouble>,
    described<KeyedFloat>,
    described<KeyedObject>,
    described<KeyedS16>,
    described<KeyedS32>,
    described<KeyedS64>,
    described<KeyedStream>,
    described<KeyedString>,
    described<KeyedStringArray>,
    described<FloatMfccConstants>,
    described<MfccConstants1>,
    described<MfccConstants5>,
    described<MfccConstants>,
    described<MfccState3>,
    described<FloatMfccState>,
    described<CepstrumConstants>,
    described<MelFilterConfig>,
    described<LogTableRecord>,
    described<PsdConfig>,
    described<CnnC>,
    described<Names1>,
    described<Names2>,
    described<Names>,
    described<DurModel>,
    described<DurModelNode>,
    described<InnC>,
    named<"nn/lnnC">,
    described<TempPhoneme>,
    described<NnC>,
    named<"nn/nnmC">,
    described<PlainPhone>,
    described<Triphone>,
    described<NnpqF1>,
    described<NnpqF2>,
    described<NnpqState1>,
    described<NnpqState2>,
    described<NnpqState3>,
    described<NnpqC1>,
    described<NnpqC2>,
    described<NnpqC3>,
    described<NnpqC4>,
    described<OneInt>,
    named<"phonerec/const">,
    named<"phonerec/const2">,
    named<"phonerec/feat">,
    named<"phonerec/var">,
    named<"phonerec/var1">,
    named<"phonerec/var2">,
    described<FloatPmvdrConstants>,
    described<PmvdrConstants>,
    named<"pronunx/constant01">,
    named<"pronunx/constant1">,
    named<"pronunx/constant2">,
    named<"pronunx/constant3">,
    described<g2pronunC>,
    named<"pronunx/g2element">,
    named<"pronunx/g2prule0">,
    named<"pronunx/g2rewrite">,
    named<"pronunx/hash">,
    named<"pronunx/ngram">,
    named<"pronunx/ortnorm">,
    described<ortNormC>,
    named<"pronunx/variable1">,
    named<"pronunx/variable2">,
    named<"pronunx/variable3">,
    named<"pronunx/xtbl">,
    described<RawBytes>,
    described<SnrEstimator>,
    named<"textnorm/graph">,
    named<"textnorm/graph1">,
    named<"textnorm/group">,
    named<"textnorm/node">,
    named<"textnorm/regexp1">,
    named<"textnorm/regexp2">,
    named<"textnorm/regexp3">,
    named<"textnorm/regexpC">,
    named<"textnorm/regexpC1">,
    named<"textnorm/regexpC2">,
    named<"textnorm/regexpC3">,
    described<textNormRulesC4>,
    described<textNormRulesC>,
    named<"train/state">,
    described<StateModel1>,
    described<StateModel>,
    named<"usearch/amodelLS">,
    named<"usearch/asearch1">,
    named<"usearch/asearchC">,
    named<"usearch/candSearch1">,
    named<"usearch/complexData1">,
    named<"usearch/complexGarbage1">,
    named<"usearch/csearchC">,
    named<"usearch/csearchV">,
    named<"usearch/csearchfV3">,
    named<"usearch/fileSpots2">,
    named<"usearch/fileSpots3">,
    named<"usearch/garbages2">,
    named<"usearch/garbages3">,
    named<"usearch/garbages4">,
    named<"usearch/garbages5">,
    named<"usearch/garbages6">,
    described<StoredGraph4>,
    described<StoredGraph>,
    named<"usearch/incremental">,
    named<"usearch/lsearchC16.2">,
    named<"usearch/lsearchC7">,
    named<"usearch/lsearchV16.5">,
    named<"usearch/lsearchV8">,
    described<StoredNode4>,
    described<StoredNode>,
    described<widorderParser>,
    named<"usearch/parserC32.0">,
    described<PhoneElement>,
    described<PhoneRule>,
    described<phoneRulesC>,
    named<"usearch/phraseData2">,
    named<"usearch/phraseData3">,
    named<"usearch/phraseData4">,
    named<"usearch/phraseData5">,
    named<"usearch/phraseData6">,
    named<"usearch/pruneStats1">,
    named<"usearch/pruneStats2">,
    named<"usearch/searchC">,
    named<"usearch/searchV">,
    named<"usearch/searchcfC2">,
    described<searchfC10>,
    described<searchfC11>,
    described<searchfC12>,
    described<searchfC13>,
    described<searchfC14>,
    described<searchfC15>,
    described<searchfC>,
    named<"usearch/searchfV5">,
    described<searchfV6>,
    named<"usearch/tuneC0">,
    named<"usearch/tuneC1">,
    named<"usearch/tuneC2">,
    named<"usearch/tuneC3">,
    named<"usearch/tuneC4">,
    named<"usearch/tuneC5">,
    named<"usearch/tuning10">,
    named<"usearch/tuning11">,
    named<"usearch/tuning3">,
    named<"usearch/tuning4">,
    named<"usearch/tuning5">,
    named<"usearch/tuning6">,
    named<"usearch/tuning7">,
    named<"usearch/tuning8">,
    named<"usearch/tuning9">,
    named<"usearch/wordgraph16.1">,
    named<"usearch/wordgraph4">,
    described<WaveRecord>,
    described<ZarnClassRom>,
    described<ZarnNanoRom>,
    described<ZarnStateSetRecord>,
    described<ZarnSymtabImage>,
    described<ZarnSessionRecord>,
};

constexpr std::string_view nameOf(const CntrType* type) { return type->name; }

static_assert(std::size(kTypes) == 271);
static_assert(std::ranges::is_sorted(kTypes, {}, nameOf));

}  // namespace

std::span<const CntrType* const> Cntr_TypeList() { return kTypes; }

Vector<const char*> Cntr_TypeNames() {
  Vector<const char*> names;
  names.reserve(std::size(kTypes) + 1);
  for (const CntrType* type : kTypes) names.push_back(type->name);
  names.push_back(nullptr);
  return names;
}

StatusOr<const CntrType*> findRecordType(std::string_view name) {
  const auto* entry = std::ranges::lower_bound(kTypes, name, {}, nameOf);
  if (entry != std::end(kTypes) && nameOf(*entry) == name) return *entry;
  return typeNotFound(name);
}

const CntrType* Cntr_Find(GS_Result* result, std::string_view name) {
  return leaveMessage(result, findRecordType(name));
}

}  // namespace vrn
