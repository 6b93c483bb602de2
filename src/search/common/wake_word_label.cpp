/*
 * Collects the spellings that the map gives for a label, and falls back on the label itself with
 * its separators blanked.
 */
#include "search/common/wake_word_label.h"

#include <algorithm>

#include "core/util/text.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"

namespace vrn {
namespace {

constexpr const char* kMapSetting = ".stt-ww-map";

String spellingsOf(std::string_view label, std::string_view map) {
  String spellings;
  while (!map.empty()) {
    std::string_view entry = takeField(map, "\n;");
    // The colon must follow the label directly, so `hey` does not pick up an entry `hey_you: Hey
    // you`. Several entries for one label all count, in map order.
    if (!entry.starts_with(label) || !entry.substr(label.size()).starts_with(':')) continue;
    takeFront(entry, label.size() + 1);
    takeWhile(entry, " ");
    spellings.append(entry).push_back('\n');
  }
  return spellings;
}

}  // namespace

String sttMapWakeWordLabel(Element& element, std::string_view label) {
  String map;
  if (dataFlowCheckConfig(element, kMapSetting)) map = tryGetString(element, kMapSetting).value_or(String());
  String text = spellingsOf(label, map);
  if (!text.empty()) return text;

  text = label;
  std::ranges::replace_if(
      text, [](char letter) { return letter == '_' || letter == '-'; }, ' ');
  return text;
}

}  // namespace vrn
