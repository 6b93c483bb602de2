// Questions about an element, its tree and the library, each answered with a list of texts.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

enum class InfoQuery : uint32_t {
  TypeName,
  ShortName,
  RelativeName,
  ClassDescription,
  TypeDescription,
  InputPorts,   // A nameless port is an empty text.
  OutputPorts,  // Named ones only.
  ConfigSettings,
  ConfigSettingsWithValue,
  RuntimeSettings,
  ResultSettings,
  LiveSettings,
  MergeSettings,
  Children,     // Of a bin.
  Connections,  // Of a bin: "source/port -> destination/port".
  ModelIds,     // The element types in use, if the root's "model:ids" was given a value before they were created.
  StoreKeysWithValue,
  KeysInUse,  // The key names of the tree's settings that hold a value or belong to a bin.
  ElementTypes,
  AllKeys,
  Notices,
};

inline constexpr const char* kModelIdsSetting = "model:ids";

DataFlowRC dataFlowGetInfo(Element& element, InfoQuery query, Vector<String>& list);

// Appends the answer to Children or Connections, outside the entry rule.
DataFlowRC dataFlowBinListInfo(Element& bin, InfoQuery query, Vector<String>& list);

}  // namespace vrn
