// The classes of a class transducer as settings of the element that holds it. Each class the transducer uses, also
// inside classes that are class transducers themselves, has a root setting of its own (prefix + name, such as
// class.city, and a weight setting such as class-weight.city), through which a class can be supplied or replaced while
// the model runs. A model's class library can fill in the classes that no setting supplied.
//
// Setting names are at most 127 characters; a class whose setting name would be longer is refused, never cut short.
#pragma once

#include <string_view>

#include "core/base/memory.h"
#include "core/base/rc.h"
#include "dataflow/element/instance.h"
#include "zarn/graph/trans.h"

namespace vrn {

// The names of the classes that a class transducer uses, without their "~", as an element watches them.
struct ClassNameList {
  static constexpr const char* kRcName = "DataFlowStringArray decoder-zarn";

  Vector<String> names;
};

// How an element names the settings of its classes.
struct ClassSettingNames {
  std::string_view prefix;        // Of the setting that supplies a class: "class.", or "nlu-class." for NLU.
  std::string_view weightPrefix;  // Of the weight setting of a class, "class-weight."; empty for none.
  std::string_view listSetting;   // Of the element's reference setting that publishes the list; empty for none.
};

// The names of the classes that a class transducer uses, in the order of a table of names; empty for another kind of
// transducer. Each class is looked at once, however many arcs and classes name it.
RcPtr<ClassNameList> classNamesOf(const zarn_trans& t);

// Makes the element watch the settings of the classes that a class transducer uses, and no others: it subscribes to
// the settings of new classes and drops those of classes that are gone. `list` holds what is watched, from one call to
// the next. Nothing happens for null or another kind of transducer. A class whose setting name would be too long gives
// InvalidArgument, and a subscription that fails its code; either way, nothing changes.
DataFlowRC dataFlowWatchClassSettings(Element& element, const zarn_trans* t, const ClassSettingNames& names,
                                      RcPtr<ClassNameList>& list);

// Drops every watch that `list` holds, and clears the list setting. Failures are passed over.
void dataFlowUnwatchClassSettings(Element& element, const zarn_trans* t, const ClassSettingNames& names,
                                  RcPtr<ClassNameList>& list);

// Puts a class in place under the name that a setting gives it: the setting class.city under the prefix "class." sets
// the class ~city. A class that would make a class refer to itself, or cannot be set, gives InvalidArgument. An element
// that keeps a code gets that back at once; otherwise the element keeps the result.
DataFlowRC classTransSetClass(Element& element, zarn_trans& ct, std::string_view prefix, std::string_view settingName,
                              const TransPtr& cls);

// Counts that tell an element whether classes are still being read from its library, or are missing there.
struct ClassLoading {
  uint64_t pending = 0;  // Calls of classTransLoadClasses under way.
  uint64_t missing = 0;  // Classes that the library did not have.
};

// Reads the classes of the list that the transducer does not have yet from the model's class library: the root object
// setting library + ".class." + name + suffix (library + "." + name without a suffix), a "keyed/stream", is written as
// a stream to the root setting prefix + name, whose watcher sets the class. That may come back here for the classes
// of a class. A class that the library does not have is counted as missing; an object of another type gives
// InvalidArgument. An element that keeps a code gets that back at once; otherwise the element keeps the result.
DataFlowRC classTransLoadClasses(Element& element, zarn_trans* ct, ClassLoading& loading, RcPtr<ClassNameList> list,
                                 std::string_view prefix, std::string_view library, std::string_view suffix);

}  // namespace vrn
