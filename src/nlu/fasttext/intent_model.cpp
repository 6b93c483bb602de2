#include "nlu/fasttext/intent_model.h"

#include <fasttext/fasttext.h>

#include <sstream>
#include <vector>

namespace vrn::nlu {

// The header check and the version that it reads are the library's own, but not public.
class IntentModel::Engine : public fasttext::FastText {
 public:
  bool load(std::istream& in) {
    if (!checkModel(in)) return false;
    loadModel(in);
    return !in.fail() && getArgs().model == fasttext::model_name::sup;
  }
};

IntentModel::IntentModel(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
IntentModel::~IntentModel() = default;
IntentModel::IntentModel(IntentModel&&) noexcept = default;
IntentModel& IntentModel::operator=(IntentModel&&) noexcept = default;

std::unique_ptr<IntentModel> IntentModel::fromBytes(std::span<const uint8_t> bytes) {
  try {
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    auto engine = std::make_unique<Engine>();
    if (!engine->load(in)) return nullptr;
    return std::unique_ptr<IntentModel>(new IntentModel(std::move(engine)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<IntentModel::Prediction> IntentModel::predict(std::string_view text, float threshold) const {
  std::istringstream in{std::string(text)};
  std::vector<std::pair<fasttext::real, std::string>> predictions;
  engine_->predictLine(in, predictions, 1, threshold);
  if (predictions.empty()) return std::nullopt;
  return Prediction{predictions.front().first, std::move(predictions.front().second)};
}

}  // namespace vrn::nlu
