// "transform-cdnn": passes each vector through a deep net with 8-bit weights.
#include "elements/transform/dnn_config.h"
#include "elements/vector/vector_element.h"
#include "nn/engine/dnn.h"

namespace vrn {
namespace {

// Bytes per value: a vector of 40 takes 160 bytes as floats and 80 as fixed point.
constexpr size_t widthOf(DnnVectorType type) { return holdsFloats(type) ? sizeof(float) : sizeof(int16_t); }

// Model and vector types are handled differently. A model of the same shape is swapped in at once,
// whereas the types wait in types_ until init() copies them to active_ and sizes the ports to
// match.
class DeepNetTransform final : public LockstepElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Transform, "transform-cdnn",
                                     "vector transform using a deep net with char weights"};

  static constexpr auto settings() {
    return settingTable(setting<&DeepNetTransform::setModel>(Key::Config).required().accepts<DnnC, DnnAlignedC>(),
                        setting<&DeepNetTransform::setSourceType>(Key::SourceType).required(),
                        setting<&DeepNetTransform::setResultType>(Key::TransformType).required());
  }

 private:
  struct VectorTypes {
    DnnVectorType source;
    DnnVectorType result;
  };

  // A net of the same sizes takes over without a new initialisation.
  Status setModel(RcPtr<CntrObj> model) {
    // The new net is built before any member changes, so a refused model leaves the previous net
    // and its model in use.
    Owned<DnnNet> net;
    if (model) {
      StatusOr<Owned<DnnNet>> made = makeCharNet(*model);
      if (!made.ok()) return refuseModel();
      net = *std::move(made);
    }
    // Port sizes depend on the input and output counts, so a difference in either needs an
    // initialisation. So does a net that appears or goes away; with a null model init() then
    // refuses to start.
    if (!net || !net_ || net->inputCount() != net_->inputCount() || dnnGetNumOutputs(*net) != dnnGetNumOutputs(*net_)) {
      invalidate();
    }
    // The old net goes first because it borrows from the model that the next line releases. The
    // new net borrows from an object that `model` keeps alive until model_ takes it over.
    net_ = std::move(net);
    model_ = std::move(model);
    return DataFlowRC::Ok;
  }

  Status refuseModel() const { return fail(DataFlowRC::SettingNotApplied, "Deep net model initialization failed."); }

  Status setSourceType(int32_t type) { return takeType(Direction::In, type, types_.source); }
  Status setResultType(int32_t type) { return takeType(Direction::Out, type, types_.result); }

  // Checks and stores the value without invalidating the element, so a new type has no effect on
  // vectors until the next init().
  Status takeType(Direction side, int32_t value, DnnVectorType& type) const {
    constexpr int32_t kLast = toInt(DnnVectorType::FloatProbability);
    if (value < 0 || value > kLast) {
      return fail(DataFlowRC::OutOfRange, "%sput type %i is not valid. Valid range is [0,%i]", directionName(side),
                  value, kLast);
    }
    // The cast relies on the range check above, and so on FloatProbability staying the last of the
    // enumerators.
    type = static_cast<DnnVectorType>(value);
    return DataFlowRC::Ok;
  }

  Status init() override {
    if (!net_) return refuseModel();
    // Taken together with the port sizes. If step() used types_ instead, a type set later could
    // make it treat a port of 2-byte values as one of 4-byte floats.
    active_ = types_;
    return declare({input("source", net_->inputCount() * widthOf(active_.source)),
                    output("transform", dnnGetNumOutputs(*net_) * widthOf(active_.result)).chunks(1, 2)});
  }

  Status step(PortSpan inputs, PortSpan outputs) override {
    const Status thought = dnnThink(*net_, {active_.source, inputs[0].data}, {active_.result, outputs[0].data});
    return thought.ok() ? Status() : fail(DataFlowRC::PushFailed, "%s", dnnThinkFailure(thought).c_str());
  }

  Status onEvent(DataFlowEvent event) override {
    const RcPtr<CntrObj> model = model_;  // It is about to be replaced.
    if (event != DataFlowEvent::Optimize || !model) return DataFlowRC::Ok;
    // The raw pointers passed here stay valid through the local reference, even when storing the
    // new model replaces model_. An object has one type, so at most one of the two is not null.
    return dataFlowSetDnnConfig(flow(), model->as<DnnC>(), model->as<DnnAlignedC>());
  }

  RcPtr<CntrObj> model_;
  // Declared after model_, and therefore destroyed before it.
  Owned<DnnNet> net_;  // Borrows the model.
  VectorTypes types_{};
  VectorTypes active_{};  // As of the last initialisation.
};

}  // namespace

VRN_ELEMENT(dataFlow_register_transformCdnn, DeepNetTransform)

}  // namespace vrn
