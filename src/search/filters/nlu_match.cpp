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

// `open` holds the slots that the new one lies in, the outermost first. Its value begins after the opening label, the
// last of the text so far.
void openSlot(NluMatch& match, Vector<size_t>& open, const Segment& bracket) {
  NluSlot slot{.name = bracket.label.substr(kOpening.size()), .score = static_cast<float>(bracket.score) * kScoreUnit};
  slot.pathSize = slot.name.size();
  if (!open.empty()) {
    slot.parent = open.back();
    slot.pathSize += match.slots[slot.parent].pathSize + 1;
  }
  slot.valueBegin = match.text.size();
  (open.empty() ? match.intents : match.slots[open.back()].children).push_back(match.slots.size());
  open.push_back(match.slots.size());
  match.slots.push_back(std::move(slot));
}

// Its value ends with the text so far, and leaves out the blank before its first label.
void closeSlot(NluMatch& match, size_t index) {
  NluSlot& slot = match.slots[index];
  if (match.text.size() > slot.valueBegin) {
    slot.valueSize = match.text.size() - slot.valueBegin - 1;
    ++slot.valueBegin;
  }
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
      match.entities.push_back({uniqueName(match.entities, match.path(slot).substr(prefixSize)), index});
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
      closeSlot(*this, open.back());
      open.pop_back();
    }
    appendWord(text, segment.label);
    if (segment.label.starts_with(kOpening)) openSlot(*this, open, segment);
  }
  for (const size_t slot : open) closeSlot(*this, slot);
  listEntities(*this);
}

String NluMatch::path(const NluSlot& slot) const {
  String path(slot.pathSize, '\0');
  for (const NluSlot* at = &slot;; at = &slots[at->parent]) {
    const size_t end = at->pathSize;
    path.replace(end - at->name.size(), at->name.size(), at->name);
    if (at->parent == NluSlot::kNoParent) break;
    path[end - at->name.size() - 1] = '.';
  }
  return path;
}

const NluSlot* NluMatch::findSlot(std::string_view path) const {
  // The names are matched from the slot up, against the end of what is left of the path.
  const auto isPath = [&](const NluSlot& slot) {
    std::string_view rest = path;
    for (const NluSlot* at = &slot;; at = &slots[at->parent]) {
      if (!rest.ends_with(at->name)) return false;
      rest.remove_suffix(at->name.size());
      if (at->parent == NluSlot::kNoParent) return rest.empty();
      if (!rest.ends_with('.')) return false;
      rest.remove_suffix(1);
    }
  };
  const auto slot =
      std::ranges::find_if(slots, [&](const NluSlot& s) { return s.pathSize == path.size() && isPath(s); });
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
