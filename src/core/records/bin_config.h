// The structure of a dataflow bin, as task models store it. The size of a text counts its terminator.
#pragma once

#include "core/container/description.h"

namespace vrn {

// Element 0 is the bin itself, whose input channels are sources and whose output channels are destinations.
struct BinPort {
  uint32_t element;
  uint32_t port;

  bool operator==(const BinPort&) const = default;
};
VRN_RECORD(BinPort, "dataflow/bin/port",
           VRN_FIELD(element),
           VRN_FIELD(port));

struct BinConnection {
  BinPort source;
  BinPort destination;
};
VRN_RECORD(BinConnection, "dataflow/bin/conn",
           VRN_FIELD(source),
           VRN_FIELD(destination));

struct BinElement {
  char* type;
  char* name;
  uint32_t typeSize;
  uint32_t nameSize;
};
VRN_RECORD(BinElement, "dataflow/bin/elem",
           VRN_ARRAY(type, typeSize),
           VRN_ARRAY(name, nameSize),
           VRN_FIELD(typeSize),
           VRN_FIELD(nameSize));

struct BinChannel {
  char* name;
  char* description;
  uint32_t nameSize;
  uint32_t descriptionSize;
};
VRN_RECORD(BinChannel, "dataflow/bin/chan",
           VRN_ARRAY(name, nameSize),
           VRN_ARRAY(description, descriptionSize),
           VRN_FIELD(nameSize),
           VRN_FIELD(descriptionSize));

// A setting of the bin that stands for settings of its elements.
struct BinSettingMap {
  char* name;
  char* kind;     // The name of the setting key whose category and value type it has.
  char* targets;  // Setting names relative to the bin, each with its terminator.
  uint32_t nameSize;
  uint32_t kindSize;
  uint32_t targetsSize;
};
VRN_RECORD(BinSettingMap, "dataflow/bin/set",
           VRN_ARRAY(name, nameSize),
           VRN_ARRAY(kind, kindSize),
           VRN_ARRAY(targets, targetsSize),
           VRN_FIELD(nameSize),
           VRN_FIELD(kindSize),
           VRN_FIELD(targetsSize));

struct BinConfig {
  BinConnection* connections;
  BinElement* elements;  // Entry 0 stands for the bin and is empty.
  BinChannel* inputs;
  BinChannel* outputs;
  BinSettingMap* maps;
  uint32_t connectionCount;
  uint32_t elementCount;
  uint32_t inputCount;
  uint32_t outputCount;
  uint32_t mapCount;
};
VRN_RECORD(BinConfig, "dataflow/bin/config",
           VRN_ARRAY(connections, connectionCount),
           VRN_ARRAY(elements, elementCount),
           VRN_ARRAY(inputs, inputCount),
           VRN_ARRAY(outputs, outputCount),
           VRN_ARRAY(maps, mapCount),
           VRN_FIELD(connectionCount),
           VRN_FIELD(elementCount),
           VRN_FIELD(inputCount),
           VRN_FIELD(outputCount),
           VRN_FIELD(mapCount));

}  // namespace vrn
