#include "search/common/wake_word_label.h"

#include <algorithm>

#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"

namespace vrn {
namespace {

constexpr const char* kMapSetting = ".stt-ww-map";

String spellingsOf(std::string_view label, std::string_view map) {
  String spellings;
  while (!map.empty()) {
    std::string_view entry = map.substr(0, map.find_first_of("\n;"));
    map.remove_prefix(std::min(entry.size() + 1, map.size()));
    if (!entry.starts_with(label) || !entry.substr(label.size()).starts_with(':')) continue;
    entry.remove_prefix(std::min(entry.find_first_not_of(' ', label.size() + 1), entry.size()));
    spellings.append(entry).push_back('\n');
  }
  return spellings;
}

}  // namespace

String sttMapWakeWordLabel(DataFlow& element, std::string_view label) {
  String map;
  if (dataFlowCheckConfig(element, kMapSetting) && failed(dataFlowGetString(element, kMapSetting, map))) {
    dataFlowClearError(element);
  }
  String text = spellingsOf(label, map);
  if (!text.empty()) return text;

  text = label;
  std::ranges::replace_if(
      text, [](char letter) { return letter == '_' || letter == '-'; }, ' ');
  return text;
}

}  // namespace vrn
