// The settings that are worth trying on a model, found without loading it.
#pragma once

#include <vector>

#include "dataflow/element/registry.h"

namespace vrn::fuzz {

// The keys of every registered type whose name occurs in the bytes.
inline std::vector<DataFlowSettingKey> keysOfTypesIn(std::string_view model) {
  std::vector<DataFlowSettingKey> keys;
  for (const String& name : registeredTypeNames()) {
    if (model.find(name) == model.npos) continue;
    const RcPtr<const DataFlowElement> type = findType(name);
    for (const Key key : type->keys) keys.push_back(keyRecord(key));
  }
  return keys;
}

}  // namespace vrn::fuzz
