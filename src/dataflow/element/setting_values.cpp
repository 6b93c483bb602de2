#include "dataflow/element/setting_values.h"

#include "core/container/keyed_values.h"
#include "dataflow/element/error.h"

namespace vrn {

bool takeValue(const DataFlowSetting& setting, String& text) {
  if (const char* plain = rcAsText(setting.value.reference.get())) {
    text = plain;
    return true;
  }
  RecordRef<KeyedString> keyed;
  if (!takeValue(setting, keyed)) return false;
  text = keyed ? textOf(*keyed) : std::string_view();
  return true;
}

DataFlowRC refuseValue(Element& element, const DataFlowSetting& setting) {
  const CntrObj* object = setting.value.object();
  return failWith(element, DataFlowRC::WrongSettingType, "Object \"%s\" is not valid for setting \"%s\"",
                  object ? object->typeName() : rcType(setting.value.reference.get())->name, setting.key->name);
}

void giveValue(std::string_view text, DataFlowSetting& setting) {
  // A text that has not changed stays where it is, since an earlier reader may still be looking at it.
  const char* previous = rcAsText(setting.value.reference.get());
  if (!previous || previous != text) setting.value.reference = rcText(text);
}

}  // namespace vrn
