#include "dataflow/element/handler.h"

#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/store.h"

namespace vrn {
namespace {

// A reference setting takes any object, a text from the command line included.
DataFlowRC reportWrongKind(Element& element, SettingName name, const char* wanted) {
  return failWith(element, DataFlowRC::WrongSettingType, "Setting \"%.*s\" does not hold %s.",
                  VRN_TEXT_ARGS(name.text()), wanted);
}

}  // namespace

DataFlowRC dataFlowSetHandler(Element& element, SettingName name, RcPtr<DataFlowCallback> callback) {
  if (!callback) return dataFlowSetRef(element, name, nullptr);
  return dataFlowSetRef(element, name,
                        makeRc<DataFlowBoundCallback>(DataFlowBoundCallback{std::move(callback), String(name.text())}));
}

DataFlowRC dataFlowInvokeHandler(Element& element, SettingName name) {
  return guarded(element, [&] {
    SettingValue value;  // Keeps the handler alive if it replaces itself.
    VRN_TRY(readSetting(element, name, SettingType::Ref, value, Absent::IsNull));
    const auto* handler = rcCast<DataFlowBoundCallback>(value.reference.get());
    if (value.reference && !handler) return reportWrongKind(element, name, "a handler");
    return dataFlowInvokeCallback(element, handler);
  });
}

DataFlowRC dataFlowInvokeCallback(Element& element, const DataFlowBoundCallback* handler) {
  if (!handler) return DataFlowRC::Ok;
  const TreeLock lock(*element.tree);
  return (*handler->callback)(dataFlowGetRoot(element), handler->key.c_str());
}

DataFlowRC dataFlowForEach(Element& element, SettingName name, RcPtr<DataFlowCallback> callback) {
  return guarded(element, [&] {
    if (!callback) return DataFlowRC::InvalidArgument;
    SettingValue value;
    VRN_TRY(readSetting(element, name, SettingType::Ref, value));
    if (!value.reference) return dataFlowReportUnknownSetting(element, name.text());
    auto* iterator = rcCast<DataFlowIterator>(value.reference.get());
    if (!iterator) return reportWrongKind(element, name, "an iterator");

    const String key(name.text());
    bool hasItem = false;
    VRN_TRY(iterator->first(element, hasItem));
    while (hasItem) {
      VRN_TRY((*callback)(element, key.c_str()));
      VRN_TRY(iterator->next(element, hasItem));
    }
    return DataFlowRC::Ok;
  });
}

}  // namespace vrn
