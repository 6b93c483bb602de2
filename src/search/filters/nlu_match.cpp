#include "search/filters/nlu_match.h"

#include <algorithm>

#include "core/base/format.h"
#include "speech/nlu_brackets.h"

namespace vrn {
namespace {

constexpr std::string_view kOpening = kNluOpening;
constexpr std::string_view kClosing = kNluClosing;
constexpr float kScoreUnit = 0x1p-28f;

void appendWord(String& text, std::string_view word) {
  if (!text.empty()) text += ' ';
  text += word;
}

// `open` holds the slots that the new one lies in, the outermost first.
void openSlot(NluMatch& match, Vector<size_t>& open, const Segment& bracket) {
  NluSlot slot{.name = bracket.label.substr(kOpening.size()), .score = static_cast<float>(bracket.score) * kScoreUnit};
  slot.path = open.empty() ? slot.name : match.slots[open.back()].path + '.' + slot.name;
  (open.empty() ? match.intents : match.slots[open.back()].children).push_back(match.slots.size());
  open.push_back(match.slots.size());
  match.slots.push_back(std::move(slot));
}

String uniqueName(std::span<const NluEntity> earlier, const String& base) {
  String name = base;
  size_t repeats = 0;
  for (const NluEntity& entity : earlier) {
    if (entity.name == name) name = format("%s:%zu", base.c_str(), ++repeats);
  }
  return name;
}

void listEntities(NluMatch& match) {
  auto nextIntent = match.intents.begin();
  size_t prefixSize = 0;
  for (size_t index = 0; index < match.slots.size(); ++index) {
    const NluSlot& slot = match.slots[index];
    if (nextIntent != match.intents.end() && *nextIntent == index) {
      ++nextIntent;
      prefixSize = slot.name.size() + 1;
    } else if (slot.children.empty()) {
      match.entities.push_back({uniqueName(match.entities, slot.path.substr(prefixSize)), index});
    }
  }
}

}  // namespace

NluMatch::NluMatch(const seglist& labels) {
  Vector<size_t> open;
  for (const Segment& segment : labels.segments) {
    if (segment.label.empty()) continue;
    if (segment.label == kClosing) {
      if (open.empty()) break;
      open.pop_back();
    }
    for (const size_t outer : open) appendWord(slots[outer].value, segment.label);
    if (segment.label.starts_with(kOpening)) openSlot(*this, open, segment);
  }
  listEntities(*this);
}

const NluSlot* NluMatch::findSlot(std::string_view path) const {
  const auto slot = std::ranges::find(slots, path, &NluSlot::path);
  return slot != slots.end() ? &*slot : nullptr;
}

const NluSlot* NluMatch::findEntity(std::string_view name) const {
  const auto entity = std::ranges::find(entities, name, &NluEntity::name);
  return entity != entities.end() ? &slots[entity->slot] : nullptr;
}

String nluPlainValue(std::string_view value) {
  String plain;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '{') {
      i = std::min(value.find(' ', i + kOpening.size()), value.size()) - 1;
    } else if (value[i] != '}' && (value[i] != ' ' || !plain.ends_with(' '))) {
      plain += value[i];
    }
  }
  plain.erase(plain.find_last_not_of(" \t\n\v\f\r") + 1);
  return plain;
}

}  // namespace vrn
