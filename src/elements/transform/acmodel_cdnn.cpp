// "acmodel-cdnn": scores each feature vector with a deep net, for the states that the search asks for.
//
// An output vector holds the net's log probabilities in Q10; then, with "use-extras", the constant scores of garbage,
// any and nota; then, if there are speaker-verification models, a score for each of their nets and a closing 0.
#include "dataflow/element/element.h"
#include "elements/transform/dnn_config.h"
#include "nn/engine/dnn.h"
#include "speech/names.h"

namespace vrn {
namespace {

constexpr Range kOnlyOne{1, 1, "%s must be 1, not %i"};

// The probabilities of the enrolled speaker and of all others.
constexpr uint32_t kSpeakerOutputs = 2;

class AcousticModel final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::AcousticModel, "acmodel-cdnn",
                                     "deep net acoustic model with char weights"};

  static constexpr auto settings() {
    // clang-format off
    return settingTable(
        setting<&AcousticModel::setConfig>(Key::Config).accepts<DnnC, DnnAlignedC, DnnN2>().required(),
        setting<&AcousticModel::setSpeakerModels>(Key::NnsvConfig),
        setting<&AcousticModel::any_>(Key::Any),
        setting<&AcousticModel::useExtras_>(Key::UseExtras).required().invalidates(),
        setting<&AcousticModel::garbage_>(Key::Garbage),
        setting<&AcousticModel::nota_>(Key::Nota),
        Setting(Key::ResidualConnections).within(kOnlyOne));
    // clang-format on
  }

 private:
  struct SpeakerNet {
    uint32_t entry;  // Of the array of models, in which some places are empty.
    Owned<DnnNet> net;
  };

  Status init() override {
    VRN_TRY(require({Key::Names}));
    if (useExtras_) VRN_TRY(require({Key::Any, Key::Garbage, Key::Nota}));
    if (!net_) return refuseModel();
    VRN_TRY(checkInputs(speakerNets_));
    return declarePorts();
  }

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& features = inputs[0];
    DataFlowPort& mask = inputs[1];
    const DnnConstVector frame{DnnVectorType::Fixed, features.data};
    auto* scores = static_cast<int16_t*>(outputs[0].data);

    const bool isMasked = mask.available != 0;
    const std::span wanted(static_cast<const uint8_t*>(mask.data), isMasked ? mask.elementSize : 0);
    VRN_TRY(think(*net_, frame, {DnnVectorType::Fixed, scores}, wanted));
    VRN_TRY(appendScores(frame, scores + dnnGetNumOutputs(*net_)));

    features.moved = outputs[0].moved = 1;
    mask.moved = isMasked;
    return DataFlowRC::Ok;
  }

  // A speaker net fails as the acoustic net does.
  Status appendScores(DnnConstVector frame, int16_t* next) const {
    if (useExtras_) {
      for (const int16_t score : {garbage_, any_, nota_}) *next++ = score;
    }
    for (const SpeakerNet& speaker : speakerNets_) {
      int16_t probabilities[kSpeakerOutputs] = {};
      VRN_TRY(think(*speaker.net, frame, {DnnVectorType::FixedProbability, probabilities}));
      *next++ = wrap16(probabilities[0] - probabilities[1]);
    }
    if (hasSpeakerModels()) *next = 0;
    return {};
  }

  Status think(DnnNet& net, DnnConstVector frame, DnnVector scores, std::span<const uint8_t> wanted = {}) const {
    const Status thought = dnnThink(net, frame, scores, wanted);
    return thought.ok() ? Status() : fail(DataFlowRC::PushFailed, "%s", dnnThinkFailure(thought).c_str());
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::LoadComplete) {
      isLoaded_ = true;
      return markAlignment();
    }
    if (event != DataFlowEvent::Optimize) return DataFlowRC::Ok;
    VRN_TRY(dataFlowSetDnnConfig(flow(), modelAs<DnnC>(), modelAs<DnnAlignedC>()));
    return markAlignment();
  }

  // The name set is there for the decoder to read.
  Status onOtherSetting(const char* /*name*/, DataFlowSetting& setting) override {
    return setting.key->index == Key::Names ? DataFlowRC::Ok : DataFlowRC::SettingNotFound;
  }

  Status setConfig(RcPtr<CntrObj> config) {
    Owned<DnnNet> net;
    if (config) {
      StatusOr<Owned<DnnNet>> made = makeCharNet(*config);
      if (!made.ok()) return refuseModel();
      net = *std::move(made);
    }
    net_ = std::move(net);
    config_ = std::move(config);
    if (!net_) {
      invalidate();
      return DataFlowRC::Ok;
    }
    if (isLoaded_ && modelAs<DnnAlignedC>()) VRN_TRY(markAlignment());
    return declarePorts();
  }

  Status setSpeakerModels(RecordRef<DnnCArray> array) {
    Vector<SpeakerNet> nets;
    if (array) VRN_TRY(makeSpeakerNets(arrayOf(array->models, array->count), nets));
    speakerNets_ = std::move(nets);
    speakerModels_ = std::move(array);
    if (speakerModels_ && net_) return declarePorts();
    invalidate();
    return DataFlowRC::Ok;
  }

  Status makeSpeakerNets(std::span<const DnnC> models, Vector<SpeakerNet>& nets) const {
    for (uint32_t entry = 0; entry < models.size(); ++entry) {
      if (models[entry].nLayers == 0) continue;
      StatusOr<Owned<DnnNet>> made = makeDnnNet(models[entry]);
      if (!made.ok()) return refuseSpeakerModel(entry);
      Owned<DnnNet> net = *std::move(made);
      if (const uint32_t outputs = dnnGetNumOutputs(*net); outputs != kSpeakerOutputs) {
        return fail(DataFlowRC::OutOfRange, "nnSV model #%u has %u outputs, expecting 2.", entry, outputs);
      }
      nets.push_back({entry, std::move(net)});
    }
    return checkInputs(nets);
  }

  // All nets read the same frame.
  Status checkInputs(std::span<const SpeakerNet> nets) const {
    for (const SpeakerNet& speaker : nets) {
      if (net_ && speaker.net->inputCount() != net_->inputCount()) return refuseSpeakerModel(speaker.entry);
    }
    return DataFlowRC::Ok;
  }

  Status refuseModel() const { return fail(DataFlowRC::SettingNotApplied, "Acoustic model initialization failed."); }

  Status refuseSpeakerModel(uint32_t entry) const {
    return fail(DataFlowRC::SettingNotApplied, "Acoustic model initialization for nnSV[%u] failed.", entry);
  }

  // A port that gets another size has the bin initialised again.
  Status declarePorts() const {
    const size_t scoreCount = dnnGetNumOutputs(*net_) + (useExtras_ ? kSpecialOutputCount : 0) + speakerNets_.size() +
                              (hasSpeakerModels() ? 1 : 0);
    return declare({input("feature", sizeof(int16_t) * net_->inputCount()).chunks(1, 2),
                    input("state-mask", scoreCount).chunks(0, 1),
                    output("state-log-prob", sizeof(int16_t) * scoreCount).chunks(1, 2)});
  }

  bool hasSpeakerModels() const { return speakerModels_ && speakerModels_->count != 0; }

  template <typename Model>
  const Model* modelAs() const {
    return config_ ? config_->as<Model>() : nullptr;
  }

  Status markAlignment() const { return markDnnAlignment(flow(), modelAs<DnnAlignedC>()); }

  // The nets borrow their models from these two.
  RcPtr<CntrObj> config_;
  RecordRef<DnnCArray> speakerModels_;

  Owned<DnnNet> net_;
  Vector<SpeakerNet> speakerNets_;
  int16_t garbage_ = 0;
  int16_t any_ = 0;
  int16_t nota_ = 0;
  bool useExtras_ = false;
  bool isLoaded_ = false;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_acmodelCdnn, AcousticModel)

}  // namespace vrn
