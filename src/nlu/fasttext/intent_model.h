// A supervised fastText classifier read from the bytes of a model file, and its single best label for a text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vrn::nlu {

class IntentModel {
 public:
  struct Prediction {
    float probability = 0;
    std::string label;
  };

  ~IntentModel();
  IntentModel(IntentModel&&) noexcept;
  IntentModel& operator=(IntentModel&&) noexcept;

  // Null unless the bytes are a whole supervised model with a header that fastText accepts.
  static std::unique_ptr<IntentModel> fromBytes(std::span<const uint8_t> bytes);

  // The best label of the text, if its probability reaches the threshold. Throws what fastText throws.
  std::optional<Prediction> predict(std::string_view text, float threshold) const;

 private:
  class Engine;
  explicit IntentModel(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace vrn::nlu
