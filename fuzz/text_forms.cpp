// Grammar specifications, semantics strings, and the three text objects with a text to work on.
#include "core/container/codec.h"
#include "grammar/text/predictor.h"
#include "grammar/text/stored_letter_map.h"
#include "grammar/transducer/semantics.h"
#include "targets.h"

namespace vrn::fuzz {
namespace {

// Width of the big-endian length at the front of a packed object; it counts the bytes after
// itself.
constexpr size_t kLengthBytes = 4;

// A packed object, and the text behind it.
struct ObjectAndText {
  RcPtr<CntrObj> object;
  std::string_view text;
  Complaint complaint;
};

// The text is a view into `bytes`, which must outlive the result. On failure the object is null
// and the complaint gives the reason, so callers test the object first.
ObjectAndText split(std::string_view bytes) {
  if (bytes.size() < kLengthBytes) return {nullptr, {}, "too short"};
  // Starting at four makes the sum cover the prefix too: 00 00 00 10 gives 4 + 16 = 20. In 64 bits
  // even a prefix of FF FF FF FF cannot wrap.
  uint64_t length = kLengthBytes;
  for (size_t i = 0; i < kLengthBytes; ++i) length += uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * (3 - i));
  // A length past the end is cut to the input, which leaves the text empty.
  const std::string_view packed = bytes.substr(0, std::min<uint64_t>(length, bytes.size()));
  StatusOr<RcPtr<CntrObj>> object = unpackObject({reinterpret_cast<const uint8_t*>(packed.data()), packed.size()});
  if (!object.ok()) return {nullptr, {}, Complaint(object.status().message())};
  // Uses the clamped size, since `substr` throws for a start beyond the end.
  return {*std::move(object), bytes.substr(packed.size()), {}};
}

Complaint readWith(ZarnOr<RegexRead> (*read)(std::string_view, zarn_symtab*, zarn_symtab*), std::string_view bytes) {
  const ZarnOr<RegexRead> answer = read(bytes, nullptr, nullptr);
  if (!answer.ok()) {
    expect(answer.status().hasMessage());
    return std::string(answer.status().message());
  }
  const ZarnStatus& warning = answer->warning;
  expect(answer->transducer != nullptr);
  // A warning does not refuse the input: the transducer is there all the same, but the one code
  // allowed must bring a message.
  expect(warning.ok() || (warning == zarnError(kRegexWarnings) && warning.hasMessage()));
  const dynatrans& result = *answer->transducer;
  // Neither conversion may add arcs.
  expect(zarn_to_dynamic(result)->numArcs() <= result.numArcs());
  expect(zarn_mark_epsilon_outputs(result)->numArcs() <= result.numArcs());
  return {};
}

}  // namespace

Complaint regex(std::string_view bytes) {
  // Capturing nothing, the lambda converts to the plain function pointer that `readWith` takes.
  return readWith(
      [](std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs) { return readRegex(text, inputs, outputs); },
      bytes);
}

Complaint semantics(std::string_view bytes) { return readWith(readSemantics, bytes); }

Complaint textrules(std::string_view bytes) {
  const ObjectAndText input = split(bytes);
  if (!input.object) return input.complaint;
  const textNormRulesC* rules = input.object->as<textNormRulesC>();
  // Either stored type will do, as both are used through the same pointer type from here on.
  if (!rules) rules = input.object->as<textNormRulesC4>();
  if (!rules) return "not a rule set";
  const auto runtime = textNormCreate(*rules);
  if (!runtime) return "damaged rules";
  Vector<uint16_t> applied;
  uint32_t error = 0;
  const auto text = textNormApply(String(input.text), *runtime, kAllTextRules, 0, &applied, &error);
  // Success needs a bounded text and a list of applied rules closed by its end mark; a null text
  // needs a non-zero error.
  expect(text ? text->size() <= kMaxNormalisedText && applied.back() == kEndOfTextRules : error != 0);
  return {};
}

Complaint pronunciation(std::string_view bytes) {
  const ObjectAndText input = split(bytes);
  if (!input.object) return input.complaint;
  const g2pronunC* model = input.object->as<g2pronunC>();
  if (!model) return "not a pronunciation model";
  const auto predictor = pronunCreate(*model, nullptr, nullptr);
  if (!predictor) return "damaged model";
  (void)pronunPredict(*predictor, input.text, "noun", 0, false);
  (void)pronunPredict(*predictor, input.text, std::nullopt, 1, true);
  (void)pronunPosCodes(*predictor, input.text, false);
  // Predictions are not judged, so a word without one is no complaint.
  return {};
}

Complaint orthnorm(std::string_view bytes) {
  const ObjectAndText input = split(bytes);
  if (!input.object) return input.complaint;
  const ortNormC* stored = input.object->as<ortNormC>();
  if (!stored) return "not a normaliser";
  // An object of the right type can still be refused here, when no map can be built from it.
  const auto map = letterMapFromStored(*stored);
  if (!map) return "damaged normaliser";
  (void)letterMapApply(*map, input.text);
  return {};
}

}  // namespace vrn::fuzz
