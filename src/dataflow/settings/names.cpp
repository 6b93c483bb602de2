// How setting names become store keys, and what is said about one that is unknown.

#include "core/util/text.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/object_store.h"
#include "dataflow/settings/store.h"

namespace vrn {
namespace {

constexpr size_t kMaxSuggestions = 16;
constexpr size_t kSuggestionTextLimit = 192;

// The shortest keys that end in `wanted`, shortest first.
Vector<String> findCandidates(KvStore& store, std::string_view wanted) {
  Vector<String> candidates;
  storeVisit(store, [&](std::string_view key, void*) {
    // The match has to begin at a segment: for "threshold", "vad.threshold" counts and
    // "vad.prethreshold" does not. The size test comes first, as it keeps the subtraction from
    // wrapping.
    if (key.size() <= wanted.size() || !key.ends_with(wanted) || key[key.size() - wanted.size() - 1] != '.') return;
    // Keys of equal length stay in the order of the visit, and once a seventeenth is in, the
    // longest goes.
    candidates.emplace(std::ranges::upper_bound(candidates, key.size(), {}, &String::size), key);
    if (candidates.size() > kMaxSuggestions) candidates.pop_back();
  });
  return candidates;
}

// Whether `longer` lies further down the branch on which `shorter` is already an answer.
bool isOnSameBranch(const String& shorter, const String& longer) {
  // The two must share a beginning and part within the last segment of the shorter.
  // "vad.threshold" hides "vad.net.threshold", as only "threshold" is left of it; "asr.threshold"
  // does not, as the first letter already differs.
  const auto rest = std::ranges::mismatch(shorter, longer).in1;
  return rest != shorter.begin() && std::find(rest, shorter.end(), '.') == shorter.end();
}

// Needs its input shortest first, since a candidate is compared only with those kept before it.
Vector<String> prune(const Vector<String>& candidates) {
  Vector<String> kept;
  for (const String& candidate : candidates) {
    const auto hides = [&](const String& shorter) { return isOnSameBranch(shorter, candidate); };
    if (std::ranges::none_of(kept, hides)) kept.push_back(candidate);
  }
  return kept;
}

// Needs at least one choice. Three give: "a", "b", or "c".
String listOfChoices(const Vector<String>& choices) {
  if (choices.size() == 2) return format("\"%s\" or \"%s\"", choices[0].c_str(), choices[1].c_str());
  String text = format("\"%s\"", choices[0].c_str());
  for (size_t i = 1; i < choices.size(); ++i) {
    // The choice that would pass the limit is still written, as the last one, so that the list
    // ends with "or".
    const bool isLast = i + 1 == choices.size() || text.size() + choices[i].size() > kSuggestionTextLimit;
    appendFormat(text, ",%s \"%s\"", isLast ? " or" : "", choices[i].c_str());
    if (isLast) break;
  }
  return text;
}

}  // namespace

// Pushing "threshold" to "vad" puts the point at 3, copies from 4 and ends with length 13. A
// refused segment leaves the key as it was.
bool StoreKey::push(std::string_view segment) {
  const size_t start = length_ == 0 ? 0 : length_ + 1;
  if (start + segment.size() > kMaxLength) return false;
  if (start > 0) text_[length_] = '.';
  std::ranges::copy(segment, text_ + start);
  length_ = start + segment.size();
  text_[length_] = '\0';
  return true;
}

bool StoreKey::pop() {
  if (length_ == 0) return false;
  const size_t point = view().rfind('.');
  length_ = point == std::string_view::npos ? 0 : point;
  text_[length_] = '\0';
  return true;
}

// Each empty segment climbs one level: from "vad", ".threshold" first pops to the root and then
// pushes "threshold". On failure the key holds whatever was built so far.
DataFlowRC dataFlowResolveSettingName(const Element& element, std::string_view name, StoreKey& key) {
  key = StoreKey();
  if (!key.push(element.relativeName())) return DataFlowRC::InvalidArgument;
  if (name == "." && !element.parent) return DataFlowRC::Ok;  // Only a trailing point.

  while (!name.empty()) {
    const std::string_view segment = takeField(name, ".");
    if (segment.empty()) {
      if (!key.pop()) return DataFlowRC::SettingNotFound;
    } else if (!key.push(segment)) {
      return DataFlowRC::InvalidArgument;
    }
  }
  return DataFlowRC::Ok;
}

DataFlowRC storeKeyOf(Element& element, SettingName name, StoreKey& key) {
  if (name.isNull()) return DataFlowRC::InvalidArgument;
  const DataFlowRC rc = dataFlowResolveSettingName(element, name.text(), key);
  if (rc == DataFlowRC::SettingNotFound) return dataFlowReportUnknownSetting(element, name.text());
  if (failed(rc)) {
    dataFlowDescribeError(element, "Setting name is longer than %zu characters: \"%.*s\".", StoreKey::kMaxLength,
                          VRN_TEXT_ARGS(name.text()));
  }
  return rc;
}

String dataFlowJoinKey(std::string_view prefix, SettingName name) {
  return String(prefix).append(".").append(name.text());
}

// Suggestions are sought for the resolved key, so the element's own path counts as part of the
// ending. A name that climbs above the root has no such key and gets the plain message.
DataFlowRC dataFlowReportUnknownSetting(Element& element, std::string_view name) {
  const TreeLock lock(*element.tree);
  Vector<String> choices;
  if (StoreKey key; !failed(dataFlowResolveSettingName(element, name, key))) {
    choices = prune(findCandidates(*element.tree->store, key.view()));
  }
  if (choices.empty()) {
    return failWith(element, DataFlowRC::SettingNotFound, "Setting \"%.*s\" not found.", VRN_TEXT_ARGS(name));
  }
  return failWith(element, DataFlowRC::SettingNotFound, "Setting \"%.*s\" not found, did you mean %s?",
                  VRN_TEXT_ARGS(name), listOfChoices(choices).c_str());
}

DataFlowRC dataFlowFindKey(Element& element, SettingName name, Key& key) {
  if (name.isNull()) return DataFlowRC::InvalidArgument;
  // A Key is taken without asking whether the element has it; a text has to match a name in the
  // key list exactly.
  const std::optional<Key> found = name.key() ? name.key() : findKey(name.text());
  if (!found) return dataFlowReportUnknownSetting(element, name.text());
  key = *found;
  return DataFlowRC::Ok;
}

}  // namespace vrn
