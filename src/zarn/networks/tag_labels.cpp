/*
 * Prepares the tag symbols of a grammar network in one of four ways chosen by mode. Three modes
 * convert the network to its nano form and then rewrite symbol texts through a text-to-text
 * function, leaving the arcs alone. The fourth skips that conversion and adds states and arcs to a
 * copy, so that tags can be read between words. The code form wraps the same work for callers that
 * pass the mode as a plain integer.
 */
#include "zarn/networks/tag_labels.h"

#include "core/base/memory.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/operations.h"
#include "zarn/nano/nanotrans.h"

namespace vrn {
namespace {

constexpr int32_t kTagWeightBits = 8;

// Something must follow the "@": "ε@x" matches, while "ε@" and "ε" do not.
bool isEpsilonTagInput(std::string_view text) {
  return text.size() > kEpsilonText.size() + 1 && text.starts_with(kEpsilonText) && text[kEpsilonText.size()] == '@';
}

// The size test demands a name between the signs, so "@" and "@@" are no tags.
bool isSingleTag(std::string_view text) { return text.size() > 2 && text.front() == '@' && text.back() == '@'; }

// "{ city" -> "!_city", "}" -> "!", "@time@" -> "!time!"; nothing for any other text.
std::optional<String> escaped(std::string_view text) {
  if (text.size() > 2 && text.starts_with("{ ")) return String("!_").append(text.substr(2));
  if (text.starts_with('}')) return String("!").append(text.substr(1));
  if (isSingleTag(text)) return String("!").append(text.substr(1, text.size() - 2)).append("!");
  return std::nullopt;
}

// The order of the tests decides. Texts under three bytes go first, so "!" gives "}" and "!!"
// gives "}!" rather than an empty "@@". The closing "!" is tested before "_", so "!_a!" gives
// "@_a@", not a slot opening.
std::optional<String> restored(std::string_view text) {
  if (!text.starts_with('!')) return std::nullopt;
  if (text.size() < 3) return String("}").append(text.substr(1));
  if (text.ends_with('!')) return String("@").append(text.substr(1, text.size() - 2)).append("@");
  if (text[1] == '_') return String("{ ").append(text.substr(2));
  return String("}").append(text.substr(1));
}

// Renames each symbol for which `rewrite` has a new text. Collected first, as a rename may add to the table.
template <typename Rewrite>
void renameSymbols(zarn_symtab& table, Rewrite rewrite) {
  Vector<std::pair<uint32_t, String>> renames;
  table.forEach([&](uint32_t id, const char* text) {
    if (std::optional<String> renamed = rewrite(std::string_view(text))) renames.emplace_back(id, std::move(*renamed));
    return false;
  });
  for (const auto& [id, text] : renames) table.rename(id, text);
}

bool isTagInput(std::string_view text) {
  return text.starts_with('@') || text.starts_with('{') || text.starts_with('}');
}
bool mayEndPath(std::string_view text) { return text.starts_with('}') || isSingleTag(text); }

// Side states on which tags loop: at every inner state any tag, at a state with an arc into a final state only a
// closing tag or a single one.
TransPtr withTagLoops(const zarn_trans& t) {
  RcPtr<dynatrans> copy = zarn_copy_shared_symbols(t);
  zarn_symtab& inputs = *copy->inputSymbols();
  Vector<uint32_t> anyTag;
  Vector<uint32_t> closingTag;
  inputs.forEach([&](uint32_t id, const char* text) {
    if (isTagInput(text)) {
      anyTag.push_back(id);
      if (mayEndPath(text)) closingTag.push_back(id);
    }
    return false;
  });
  zarn_symtab& outputs = *copy->outputSymbols();
  uint64_t next = zarn_num_states(t);
  // Fixed before the loop, which thus never visits the side states it adds. With 5 states, the
  // first side state is 5.
  const uint64_t states = next;
  for (uint32_t state = 0; state < states; ++state) {
    // Start and final states get no side state of their own.
    if (zarn_is_start(*copy, state) || zarn_is_final(*copy, state)) continue;
    bool beforeEnd = false;
    for (const uint32_t arc : zarn_arcs_out(t, state)) beforeEnd = beforeEnd || zarn_arc_next_is_final(t, arc);
    const Vector<uint32_t>& tags = beforeEnd ? closingTag : anyTag;
    if (tags.empty()) continue;
    const auto side = static_cast<uint32_t>(next++);
    copy->addArcIds(state, side, 0, 0, 0);
    copy->addArcIds(side, state, 0, 0, 0);
    // Each tag is written out as it is read. Its text is looked up again because the two tables
    // number their symbols separately.
    for (const uint32_t tag : tags) copy->addArcIds(side, side, tag, outputs.add(inputs.text(tag)), 0);
  }
  return copy;
}

}  // namespace

ZarnOr<TransPtr> prepareTagLabels(zarn_trans& t, TagLabelMode chosen) {
  if (chosen == TagLabelMode::InsertTags) return TransPtr(withTagLoops(t));
  // Tested before the conversion, so an unknown mode costs no work and renames nothing.
  if (chosen != TagLabelMode::TrimTagInputs && chosen != TagLabelMode::EscapeOutputs &&
      chosen != TagLabelMode::RestoreOutputs) {
    return TransPtr();
  }
  ZarnOr<RcPtr<nanotrans>> converted = toNano(t, kTagWeightBits, zarn_input_symbols(t), zarn_output_symbols(t));
  if (!converted.ok()) return converted.takeStatus();
  const RcPtr<nanotrans> nano = std::move(*converted);
  switch (chosen) {
    case TagLabelMode::TrimTagInputs:
      renameSymbols(*nano->inputSymbols(), [](std::string_view text) -> std::optional<String> {
        if (isEpsilonTagInput(text)) return String(kEpsilonText);
        return std::nullopt;
      });
      break;
    case TagLabelMode::EscapeOutputs:
      renameSymbols(*nano->outputSymbols(), escaped);
      break;
    // Only RestoreOutputs can arrive here, given the test above.
    default:
      renameSymbols(*nano->outputSymbols(), restored);
      break;
  }
  return TransPtr(nano);
}

ZarnCode zarn_prepare_tag_labels(TransPtr& out, zarn_trans& t, int32_t mode) {
  // The enum has a fixed underlying type, so any int32_t converts validly and an unknown one
  // reaches the mode test.
  ZarnOr<TransPtr> prepared = prepareTagLabels(t, static_cast<TagLabelMode>(mode));
  // An unknown mode is ok but holds a null pointer, hence both tests.
  if (prepared.ok() && *prepared) out = std::move(*prepared);
  return zarnCode(prepared);
}

}  // namespace vrn
