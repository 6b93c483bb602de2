// Deep nets: feed-forward nets of seven kinds behind one set of operations.
//
// A net is the working storage for a stored model. It serves one thread at a time, and since it only reads the model,
// several nets can share one. The model is checked once, when the net is made; its weights and scales may change
// afterwards, but its structure may not. Releasing the net frees the model too if the net owns it.
#pragma once

#include <optional>
#include <span>
#include <variant>

#include "core/base/fixed_text.h"
#include "core/base/status_or.h"
#include "core/container/record.h"
#include "core/records/cnn.h"
#include "nn/engine/dense_shape.h"
#include "nn/engine/evaluator.h"

namespace vrn {

enum DnnNetKind : uint32_t {
  NNAM_S08,          // DnnC
  NNAM_F32,          // DnnF
  NNAM_S16,          // DnnS
  NNAM_S08_ALIGNED,  // DnnAlignedC
  NNAM_S04,          // DnnN2
  NNAM_MB_F32,       // DnnMbF
  NNAM_MB_S08,       // DnnMbC
};

template <typename Model>
concept DnnModel = DenseModel<Model> || std::same_as<Model, DnnMbF> || std::same_as<Model, DnnMbC>;

// The nets' own numbers for a failure, which a Status of theirs carries as its detail.
inline constexpr int kDnnOk = 0;
inline constexpr int kDnnBadVector = 1;
inline constexpr int kDnnBadModel = 2;  // The layers do not fit the model's arrays.

class DnnNet {
 public:
  // In the order of the kinds.
  using ModelPointer = std::variant<const DnnC*, const DnnF*, const DnnS*, const DnnAlignedC*, const DnnN2*,
                                    const DnnMbF*, const DnnMbC*>;

  // For the dnnInit family. `owned` is null, or is the model.
  DnnNet(ModelPointer model, AnyRecordPtr owned, Owned<DnnEvaluator> evaluator)
      : model_(model), owned_(std::move(owned)), evaluator_(std::move(evaluator)) {}
  DnnNet(DnnNet&&) = delete;

  DnnNetKind kind() const { return static_cast<DnnNetKind>(model_.index()); }
  bool ownsModel() const { return owned_ != nullptr; }

  // Whether the model's arrays belong to a three-layer model.
  bool isView() const { return view_.index() != 0; }

  // The values that dnnThink reads: unlike dnnGetNumInputs, without the bias unit.
  size_t inputCount() const { return evaluator_->inputCount(); }

  // Calls `visit` with a const reference to the model, as its own type.
  auto visitModel(auto visit) const {
    return std::visit([&](auto* model) { return visit(*model); }, model_);
  }

 private:
  friend Status dnnThink(DnnNet&, DnnConstVector, DnnVector, std::span<const uint8_t>);
  friend uint32_t dnnGetNumOutputs(const DnnNet&);
  friend uint32_t dnnMemSize(const DnnNet&);
  template <DnnModel Model>
  friend const Model* dnnGetC(const DnnNet&);
  template <DnnModel Model>
  friend RecordPtr<Model> dnnDetachC(DnnNet&);
  template <typename Model>
  friend StatusOr<Owned<DnnNet>> makeViewNet(const std::optional<Model>&);

  ModelPointer model_;
  AnyRecordPtr owned_;
  std::variant<std::monostate, DnnC, DnnF> view_;
  Owned<DnnEvaluator> evaluator_;
};

// ---- Making a net. Each of these fails, with the detail kDnnBadModel, for a model that is not sound.

inline Status badDnnModel() { return {DataFlowRC::InvalidArgument, kDnnBadModel}; }

// The net borrows the model, which must outlive it.
template <DnnModel Model>
StatusOr<Owned<DnnNet>> makeDnnNet(const Model& model) {
  Owned<DnnEvaluator> evaluator = makeEvaluator(model);
  if (!evaluator) return badDnnModel();
  return makeOwned<DnnNet>(&model, nullptr, std::move(evaluator));
}

// The net owns the model. Null is not sound.
template <DnnModel Model>
StatusOr<Owned<DnnNet>> makeDnnNet(RecordPtr<Model> model) {
  Owned<DnnEvaluator> evaluator = model ? makeEvaluator(*model) : nullptr;
  if (!evaluator) return badDnnModel();
  const Model* pointer = model.get();
  return makeOwned<DnnNet>(pointer, AnyRecordPtr(model.release(), {&containerType<Model>()}), std::move(evaluator));
}

// The forms that answer null instead.
template <DnnModel Model>
Owned<DnnNet> dnnInit(const Model& model) {
  return makeDnnNet(model).valueOr(nullptr);
}
template <DnnModel Model>
Owned<DnnNet> dnnInit(RecordPtr<Model> model) {
  return makeDnnNet(std::move(model)).valueOr(nullptr);
}

inline Owned<DnnNet> dnnInitC(const DnnC& model) { return dnnInit(model); }
inline Owned<DnnNet> dnnInitF(const DnnF& model) { return dnnInit(model); }
inline Owned<DnnNet> dnnInitS(const DnnS& model) { return dnnInit(model); }
inline Owned<DnnNet> dnnInitAlignedC(const DnnAlignedC& model) { return dnnInit(model); }
inline Owned<DnnNet> dnnInitN2(const DnnN2& model) { return dnnInit(model); }
inline Owned<DnnNet> dnnInitMbF(const DnnMbF& model) { return dnnInit(model); }
inline Owned<DnnNet> dnnInitMbC(const DnnMbC& model) { return dnnInit(model); }

// On the first model that is not null.
Owned<DnnNet> dnnInit(const DnnC* charModel, const DnnS* shortModel, const DnnF* floatModel);

// On the model of that kind. NNAM_S08_ALIGNED and NNAM_MB_F32 cannot be made this way.
Owned<DnnNet> dnnInitKind(const void* model, DnnNetKind kind);

// A three-layer model seen as a deep one. The view shares its arrays and owns nothing.
std::optional<DnnC> cnnCViewAsDnnC(const CnnC& model);
std::optional<DnnF> nnCViewAsDnnF(const NnC& model);

// Nets on such views. They borrow the model.
StatusOr<Owned<DnnNet>> makeDnnNet(const CnnC& model);
StatusOr<Owned<DnnNet>> makeDnnNet(const NnC& model);
inline Owned<DnnNet> dnnInitCnnC(const CnnC& model) { return makeDnnNet(model).valueOr(nullptr); }
inline Owned<DnnNet> dnnInitNnC(const NnC& model) { return makeDnnNet(model).valueOr(nullptr); }

// ---- Using it.

// One forward pass: reads net.inputCount() values and writes dnnGetNumOutputs. A mask has a byte per output, and the
// outputs whose byte is 0 get no real score; without one, and in a MatchboxNet, all are computed.
// Does nothing, and answers InvalidArgument with the detail kDnnBadVector, for a vector of a type that it cannot have
// or a mask that is too short.
Status dnnThink(DnnNet& net, DnnConstVector input, DnnVector output, std::span<const uint8_t> mask = {});

// The words in which an element reports a pass that failed, with the net's own code. They are verbatim.
FixedText<64> dnnThinkFailure(const Status& thought);

// The size of the input layer with its bias unit; for a MatchboxNet, times the model's frames.
uint32_t dnnGetNumInputs(const DnnNet& net);

// The size of the last layer without its bias unit.
uint32_t dnnGetNumOutputs(const DnnNet& net);

std::span<const uint16_t> dnnGetLayerSizes(const DnnNet& net);
std::span<const uint8_t> dnnGetLayerTypes(const DnnNet& net);
inline DnnNetKind dnnGetKind(const DnnNet& net) { return net.kind(); }

// The bytes of working storage that the net's kind is budgeted on a small target.
uint32_t dnnMemSize(const DnnNet& net);

// The model; null if the net is of another kind.
template <DnnModel Model>
const Model* dnnGetC(const DnnNet& net) {
  const auto* model = std::get_if<const Model*>(&net.model_);
  return model ? *model : nullptr;
}

// Hands the model to the caller, from whom the net now borrows it. Null if the net does not own such a model.
template <DnnModel Model>
RecordPtr<Model> dnnDetachC(DnnNet& net) {
  return RecordPtr<Model>(dnnGetC<Model>(net) ? static_cast<Model*>(net.owned_.release()) : nullptr);
}

}  // namespace vrn
