// Transducers kept as stored records in an element's object settings, and the library version that a model then needs.
#pragma once

#include "core/container/object.h"
#include "dataflow/element/instance.h"
#include "dataflow/settings/setting.h"
#include "zarn/graph/trans.h"

namespace vrn {

// Which record a transducer becomes.
enum class RomForm : int {
  Nano = 1,     // "zarn/rom/rec/0", for any kind.
  Classes = 2,  // "zarn/rom/classtrans2/0" for a class transducer, whose classes come along; else as Nano.
};

// The library that a model with class transducers needs, and the one that reads their records.
inline constexpr const char* kClassTransducerVersion = "6.15.0";
inline constexpr const char* kClassRomVersion = "6.20.0";

// Stores the transducer as a record in the element's object setting `name`, unless it is null or the element already
// has such a record (`current`). A class record raises the model's "min-sdk-version". A transducer that cannot be
// converted gives InvalidArgument, and a record that cannot become an object Failed. Converting sorts the arcs.
DataFlowRC dataFlowSetRomTransducer(Element& element, RomForm form, SettingName name, const CntrObj* current,
                                    zarn_trans* t);

// Raises the "min-sdk-version" of the root, and of the element that the root's "save:filter" names, to `version`.
DataFlowRC dataFlowRequireVersion(Element& element, const char* version);

// Has the element read its transducer again from the reference setting `reference`, once the record in the object
// setting `object` is dropped: `cache`, the element's hold on that record, is emptied first. Nothing happens without
// a transducer or a cache.
DataFlowRC dataFlowReapplySetting(Element& element, SettingName object, SettingName reference, RcPtr<CntrObj>* cache,
                                  const zarn_trans* t);

}  // namespace vrn
