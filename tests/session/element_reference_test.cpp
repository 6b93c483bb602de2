#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <sstream>

#include "core/base/units.h"
#include "core/container/keyed_values.h"
#include "dataflow/bin/bin.h"
#include "dataflow/element/clock.h"
#include "support/element_rig.h"
#include "support/paths.h"

namespace vrn::test {
namespace {

// One item of a section, or nothing if no name is given.
template <typename Items, typename NameOf>
std::string listed(const char* title, const Items& items, NameOf nameOf) {
  std::string names;
  for (const auto& item : items) {
    if (const char* name = nameOf(item)) names.append(names.empty() ? "`" : ", `").append(name).append("`");
  }
  return names.empty() ? "" : std::string("- ") + title + ": " + names + "\n";
}

std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The values that a row takes, in words; empty if it takes any. Where the element has a rule that the limits cannot
// say, its message says it.
std::string limitsOf(const Setting& row) {
  const Range& range = row.range;
  const bool isInt = keyRecord(row.key).type == SettingType::Int;
  if (range.allows && range.message) {
    std::string rule = range.message;
    for (const char* lead : {"%s ", "value ", "must be "}) {
      if (rule.starts_with(lead)) rule.erase(0, std::strlen(lead));
    }
    return rule.substr(0, rule.find(", not"));
  }
  if (range.min == -Range::kNoLimit && range.max == Range::kNoLimit) return "";
  if (range.min == std::numeric_limits<float>::lowest() && range.max == std::numeric_limits<float>::max()) {
    return "any float";
  }
  if (range.min == range.max) return "only " + number(range.min);
  if (isInt && range.min == 0 && range.max == 1) return "0 or 1";
  if (range.max == Range::kNoLimit) {
    return range.min == std::numeric_limits<double>::denorm_min() ? "> 0" : ">= " + number(range.min);
  }
  if (range.min == -Range::kNoLimit) return "<= " + number(range.max);
  return number(range.min) + " to " + number(range.max);
}

// The rows' keys, a family by its first and last.
std::string rowKeys(const Setting& row) {
  std::string names = std::string("`") + keyName(row.key) + "`";
  if (row.familySize > 1) names += std::string(" to `") + keyName(keyAt(row.key, row.familySize - 1)) + "`";
  return names;
}

std::string rulesOf(const DataFlowElement& type) {
  std::string required;
  std::string limits;
  for (const Setting& row : type.table) {
    if (row.isRequired) required += (required.empty() ? "" : ", ") + rowKeys(row);
    if (const std::string values = limitsOf(row); !values.empty()) {
      limits += (limits.empty() ? "" : "; ") + rowKeys(row) + " " + values;
    }
  }
  return (required.empty() ? "" : "- Required: " + required + "\n") +
         (limits.empty() ? "" : "- Limits: " + limits + "\n");
}

// Numbers in their shortest exact form; a float's as a float.
std::string exactNumber(double value) {
  char text[32];
  const auto single = static_cast<float>(value);
  const auto [end, error] = static_cast<double>(single) == value ? std::to_chars(text, text + sizeof text, single)
                                                                 : std::to_chars(text, text + sizeof text, value);
  return error == std::errc{} ? std::string(text, end) : "?";
}

// What a fresh element holds for a setting before it is written, in words; empty if it holds nothing.
std::string heldText(Element& element, const Setting& row, size_t index) {
  DataFlowSetting setting(keyAt(row.key, index));
  row.held(element, index, setting);
  if (!setting.hasValue) return "";
  switch (setting.key->type) {
    case SettingType::Int:
      return std::to_string(setting.value.integer);
    case SettingType::Double:
      return exactNumber(setting.value.real);
    default:
      break;
  }
  const KeyedString* keyed = setting.value.object() ? setting.value.object()->as<KeyedString>() : nullptr;
  const char* plain = rcAsText(setting.value.reference.get());
  const std::string_view text = plain ? std::string_view(plain) : keyed ? textOf(*keyed) : std::string_view();
  if (!text.empty()) return "\"" + std::string(text) + "\"";
  return setting.value.reference && !plain && !keyed ? std::string("a ") + setting.value.object()->typeName() : "";
}

// The defaults of the settings that are saved with a model and need not be given, a family by its first and last
// where they agree; and those that the element takes through a function, or reads when it needs them, whose default
// is its own affair.
std::string defaultsOf(const DataFlowElement& type, Element& element) {
  std::string defaults;
  std::string unfixed;
  const auto add = [&](const std::string& keys, const std::string& value) {
    if (!value.empty()) defaults += (defaults.empty() ? "" : ", ") + keys + " " + value;
  };
  for (const Setting& row : type.table) {
    const SettingCategory category = keyRecord(row.key).category;
    if (row.isRequired || (category != SettingCategory::Config && category != SettingCategory::Merge)) continue;
    if (!row.held) {
      unfixed += (unfixed.empty() ? "" : ", ") + rowKeys(row);
      continue;
    }
    std::vector<std::string> values;
    for (size_t i = 0; i < row.familySize; ++i) values.push_back(heldText(element, row, i));
    if (std::ranges::count(values, values.front()) == static_cast<ptrdiff_t>(values.size())) {
      add(rowKeys(row), values.front());
      continue;
    }
    for (size_t i = 0; i < values.size(); ++i) add(std::string("`") + keyName(keyAt(row.key, i)) + "`", values[i]);
  }
  return (defaults.empty() ? "" : "- Defaults: " + defaults + "\n") +
         (unfixed.empty() ? "" : "- Default in the source: " + unfixed + "\n");
}

// A bin keeps its own settings in its record, not through a table.
std::string binDefaults(Element& element) {
  const Bin& bin = binOf(element);
  const double limitMs = static_cast<double>(bin.pushDurationLimit) / clockTicksPerSecond() * kMsPerSecond;
  return "- Defaults: `buffer-oversize` " + std::to_string(bin.bufferOversize) + ", `push-buffer-size` " +
         std::to_string(bin.pushBufferSize) + ", `push-duration-limit` " + exactNumber(limitMs) + ", `threaded` " +
         std::to_string(bin.threaded ? 1 : 0) + "\n";
}

std::string sectionOf(const DataFlowElement& type, Element& element) {
  const auto port = [](const DataFlowPortEntry& entry) { return entry.name; };
  const auto keysOf = [](auto... categories) {
    return [=](Key key) { return ((keyRecord(key).category == categories) || ...) ? keyName(key) : nullptr; };
  };
  std::string text = std::string("## ") + type.name + "\n\n" + type.description + "\n\n";
  text += listed("In", type.elementClass->inputs, port);
  text += listed("Out", type.elementClass->outputs, port);
  text += listed("Settings", type.keys, keysOf(SettingCategory::Config, SettingCategory::Merge));
  text += listed("While running", type.keys, keysOf(SettingCategory::Runtime, SettingCategory::Live));
  return text + listed("Results", type.keys, keysOf(SettingCategory::Result)) + rulesOf(type) +
         (element.asBin() ? binDefaults(element) : defaultsOf(type, element));
}

TEST(ElementReference, ListsEveryType) {
  const std::string reference = readFile(sourcePath("docs/elements.md"));
  ModelRig rig;
  for (const String& name : registeredTypeNames()) {
    const RcPtr<const DataFlowElement> type = findType(name);
    const bool isBuiltIn = std::string_view(type->linkName).starts_with("dataFlow_register_");
    if (!isBuiltIn) continue;
    if (refusalOf([&] { rig.add(type->name, type->name); }).ends_with("is not implemented in this library.")) {
      const std::string named = std::string("\"") + type->name + "\"";
      EXPECT_NE(reference.find(named), std::string::npos) << "docs/elements.md does not name the absent " << named;
      continue;
    }
    // Whole: a line that the code no longer gives must not stay behind.
    const std::string section = sectionOf(*type, rig.element(type->name));
    if (reference.find(section + "\n") == std::string::npos && !reference.ends_with(section)) {
      ADD_FAILURE() << "docs/elements.md lacks:\n" << section << "<<<";
    }
  }
}

}  // namespace
}  // namespace vrn::test
