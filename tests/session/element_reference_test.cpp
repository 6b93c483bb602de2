#include <gtest/gtest.h>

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
  return text + listed("Results", type.keys, keysOf(SettingCategory::Result));
}

TEST(ElementReference, ListsEveryType) {
  const std::string reference = readFile(sourcePath("docs/elements.md"));
  ModelRig rig;
  for (const String& name : registeredTypeNames()) {
    const RcPtr<const DataFlowElement> type = findType(name);
    const bool isBuiltIn = std::string_view(type->linkName).starts_with("dataFlow_register_");
    if (!isBuiltIn || refusalOf([&] { rig.add(type->name, type->name); }) != "ok") continue;
    const std::string section = sectionOf(*type);
    if (reference.find(section) == std::string::npos) ADD_FAILURE() << "docs/elements.md lacks:\n" << section << "<<<";
  }
}

}  // namespace
}  // namespace vrn::test
