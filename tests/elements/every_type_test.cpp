// Every numeric setting of every registered type is given hostile values, before and after initialisation. The element
// may refuse them, or fail, or run; it must not crash or hang.
#include <cmath>

#include "support/element_samples.h"

namespace vrn::test {
namespace {

const std::vector<BinBuilder::Value> kIntegers{0, -1, 1, 32768, 65535, INT32_MAX, INT32_MIN};
const std::vector<BinBuilder::Value> kReals{0.0, -1.0, 5e-324, 1e-30, 1e10, 1e300, -1e300, HUGE_VAL, std::nan("")};

class ExtremeSettings : public testing::TestWithParam<std::string> {};

TEST_P(ExtremeSettings, GiveAnErrorOrASoundRun) {
  const std::string& type = GetParam();
  const TempDir folder;
  dataFlowRegisterAll();
  // Some types are registered only to say that this library lacks them.
  if (refusalOf([&] { ModelRig().add("e", type); }).ends_with("is not implemented in this library.")) return;

  const std::optional<Settings> recipe = settingsFor(type, folder);
  const Settings settings = completed(type, recipe.value_or(Settings{}));
  const std::string ordinary = refusalOf([&] { Subject(type, settings).exercise(); });
  if (recipe) {
    EXPECT_EQ(ordinary, "ok");
  } else if (ordinary != "ok") {
    std::cout << "[   NOTE   ] " << type << " does not run here: " << ordinary << "\n";
  }

  for (const Key key : findType(type)->keys) {
    const DataFlowSettingKey& record = keyRecord(key);
    const bool isNumber = record.type == SettingType::Int || record.type == SettingType::Double;
    if (!isNumber || record.category == SettingCategory::Result) continue;
    for (const BinBuilder::Value& value : record.type == SettingType::Int ? kIntegers : kReals) {
      for (const bool initialised : {false, true}) {
        Subject subject(type, settings);
        if (initialised) refusalOf([&] { subject.init(); });
        refusalOf([&] { subject.set(std::string("e.") + record.name, value); });
        refusalOf([&] { subject.exercise(); });
      }
    }
  }
}

std::vector<std::string> registeredTypes() {
  dataFlowRegisterAll();
  std::vector<std::string> names;
  for (const String& name : registeredTypeNames()) names.emplace_back(name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ExtremeSettings, testing::ValuesIn(registeredTypes()), [](const auto& row) {
  std::string name = row.param;
  std::ranges::replace(name, '-', '_');
  return name;
});

}  // namespace
}  // namespace vrn::test
