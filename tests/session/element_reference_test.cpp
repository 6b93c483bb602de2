#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>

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

std::string sectionOf(const DataFlowElement& type) {
  const auto port = [](const DataFlowPortEntry& entry) { return entry.name; };
  const auto keysOf = [](auto... categories) {
    return [=](Key key) { return ((keyRecord(key).category == categories) || ...) ? keyName(key) : nullptr; };
  };
  std::string text = std::string("## ") + type.name + "\n\n" + type.description + "\n\n";
  text += listed("In", type.elementClass->inputs, port);
  text += listed("Out", type.elementClass->outputs, port);
  text += listed("Settings", type.keys, keysOf(SettingCategory::Config, SettingCategory::Merge));
  text += listed("While running", type.keys, keysOf(SettingCategory::Runtime, SettingCategory::Live));
  return text + listed("Results", type.keys, keysOf(SettingCategory::Result)) + rulesOf(type);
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
    const std::string section = sectionOf(*type);
    if (reference.find(section) == std::string::npos) ADD_FAILURE() << "docs/elements.md lacks:\n" << section << "<<<";
  }
}

}  // namespace
}  // namespace vrn::test
