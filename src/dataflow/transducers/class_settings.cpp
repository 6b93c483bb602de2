/*
 * Keeps the class settings of an element in step with the class transducer it holds. The names
 * found by walking the transducer decide which settings are subscribed to, and the list handed
 * from call to call records what is watched, so that the next call can work out what to add and
 * what to drop. A class comes in when a watched setting is written and its network is put in place
 * under a "~" label. Loading from a library sets no class itself: it writes streams to those same
 * root settings, so the classes must be watched before they are loaded.
 */
#include "dataflow/transducers/class_settings.h"

#include "core/base/maps.h"
#include "core/collections/byte_hash.h"
#include "core/container/keyed_values.h"
#include "core/stream/composite_streams.h"
#include "core/stream/memory_streams.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/store.h"
#include "zarn/classes/classtrans.h"

namespace vrn {
namespace {

// Setting names, library keys and class labels are built in buffers of this many bytes, terminator included.
constexpr size_t kNameRoom = 128;
constexpr char kClassMark = '~';
constexpr const char* kClassKind = "fst";
constexpr const char* kWeightKind = "weight";
constexpr std::string_view kLibraryClasses = "class.";

// The pieces are copied, so the result does not depend on the views it was built from.
String joined(std::initializer_list<std::string_view> pieces) {
  String text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

// The size leaves out the terminator, so 127 characters fit and 128 do not. With the prefix
// "class." a class name may have 121 characters, with "class-weight." only 114.
bool fits(const String& name) { return name.size() < kNameRoom; }

// A null list contains nothing, which makes every class new on the first watch.
bool contains(const ClassNameList* list, std::string_view name) {
  return list && std::ranges::find(list->names, name) != list->names.end();
}

// The subscriptions of one class, as far as they went.
DataFlowRC subscribe(Element& element, const ClassSettingNames& names, std::string_view name) {
  VRN_TRY(dataFlowSubscribe(element, joined({names.prefix, name}), kClassKind));
  if (names.weightPrefix.empty()) return DataFlowRC::Ok;
  const DataFlowRC rc = dataFlowSubscribe(element, joined({names.weightPrefix, name}), kWeightKind);
  // Both settings of a class are watched or neither is: without this the caller, which undoes only
  // the classes that succeeded, would leave the first one subscribed.
  if (failed(rc)) (void)dataFlowUnsubscribe(element, joined({names.prefix, name}));
  return rc;
}

// Both settings are dropped even when the first one fails; the code returned is that of the first
// failure.
DataFlowRC unsubscribe(Element& element, const ClassSettingNames& names, std::string_view name) {
  DataFlowRC rc = dataFlowUnsubscribe(element, joined({names.prefix, name}));
  if (!names.weightPrefix.empty()) {
    const DataFlowRC weight = dataFlowUnsubscribe(element, joined({names.weightPrefix, name}));
    if (!failed(rc)) rc = weight;
  }
  return rc;
}

// Runs over the whole list before anything is subscribed, so a name that is too long needs no
// undoing. An empty prefix stands for a setting that is not used and is passed over.
DataFlowRC checkNameRoom(Element& element, const ClassSettingNames& names, const ClassNameList& list) {
  for (const String& name : list.names) {
    for (const std::string_view prefix : {names.prefix, names.weightPrefix}) {
      if (prefix.empty() || fits(joined({prefix, name}))) continue;
      return failWith(element, DataFlowRC::InvalidArgument, "The setting of class %.*s would be longer than %zu bytes.",
                      VRN_TEXT_ARGS(std::string_view(name)), kNameRoom - 1);
    }
  }
  return DataFlowRC::Ok;
}

}  // namespace

RcPtr<ClassNameList> classNamesOf(const zarn_trans& t) {
  RcPtr<ClassNameList> list = makeRc<ClassNameList>();
  if (!zarn_is_classtrans2(&t)) return list;
  // The classes are looked up where they are named, in the class transducer whose network names them. Each class
  // transducer is looked at once, so that a class named by many arcs costs nothing more, and no loop can hold the walk.
  uhash names;
  // The transducer itself counts as seen from the start, so a class that leads back to it is not
  // walked again.
  Set<const zarn_trans*> seen{&t};
  Vector<const classtrans2*> pending{static_cast<const classtrans2*>(&t)};
  while (!pending.empty()) {
    const classtrans2& ct = *pending.back();
    pending.pop_back();
    if (!ct.main()) continue;
    for (const classtrans2::LabelCount& reference : ct.mainReferences()) {
      const std::string_view label = reference.name;
      if (!label.starts_with(kClassMark)) continue;
      // The name goes in before the network is looked up, so a class that has no network yet is
      // listed too and can be supplied through its setting. The table keeps a name once; the value
      // 1 carries nothing.
      names.insert(label.substr(1), 1);
      const TransPtr cls = classNetwork(&ct, reference.name.c_str()).valueOr(nullptr);
      if (cls && zarn_is_classtrans2(cls.get()) && seen.insert(cls.get()).second) {
        pending.push_back(static_cast<const classtrans2*>(cls.get()));
      }
    }
  }
  // The names come in the order of the table, not in the order in which the arcs name them.
  list->names = names.keys();
  return list;
}

DataFlowRC dataFlowWatchClassSettings(Element& element, const zarn_trans* t, const ClassSettingNames& names,
                                      RcPtr<ClassNameList>& list) {
  if (!t || !zarn_is_classtrans2(t)) return DataFlowRC::Ok;
  // A class transducer for which the lookup without a name finds no network is treated like null:
  // the list and its subscriptions stay as they are.
  if (!classNetwork(t, nullptr).valueOr(nullptr)) return DataFlowRC::Ok;

  RcPtr<ClassNameList> watched = classNamesOf(*t);
  VRN_TRY(checkNameRoom(element, names, *watched));
  // New classes first. When one fails, those subscribed here are dropped again, so that the list stays what is
  // watched, and the next call tries once more.
  Vector<std::string_view> added;
  // The views in `added` point into the names of `watched`, which lives until the function
  // returns.
  for (const String& name : watched->names) {
    if (contains(list.get(), name)) continue;
    if (const DataFlowRC rc = subscribe(element, names, name); failed(rc)) {
      for (const std::string_view undone : added) (void)unsubscribe(element, names, undone);
      return rc;
    }
    added.push_back(name);
  }
  // One failing drop does not stop the others. The first failure is kept and returned once all
  // have been tried.
  DataFlowRC first = DataFlowRC::Ok;
  if (list) {
    for (const String& name : list->names) {
      if (contains(watched.get(), name)) continue;
      const DataFlowRC rc = unsubscribe(element, names, name);
      if (!failed(first)) first = rc;
    }
  }
  // The new list is taken over even when a drop failed, but then the list setting below is not
  // written.
  list = watched;
  VRN_TRY(first);
  if (names.listSetting.empty()) return DataFlowRC::Ok;
  return dataFlowSetRef(element, names.listSetting, watched);
}

void dataFlowUnwatchClassSettings(Element& element, const zarn_trans* t, const ClassSettingNames& names,
                                  RcPtr<ClassNameList>& list) {
  // When one of these is missing the function leaves `list` as it is, so a caller must not take it
  // to be null afterwards.
  if (!t || !zarn_is_classtrans2(t) || !list || !element.watches) return;
  for (const String& name : list->names) (void)unsubscribe(element, names, name);
  list = nullptr;
  if (!names.listSetting.empty()) (void)dataFlowSetRef(element, names.listSetting, nullptr);
}

namespace {

// The work of classTransSetClass, without the keeping of the code.
DataFlowRC setClass(Element& element, zarn_trans& ct, std::string_view name, const TransPtr& cls) {
  constexpr DataFlowRC kRefused = DataFlowRC::InvalidArgument;
  String label(1, kClassMark);
  label += name;
  if (!fits(label)) {
    return failWith(element, kRefused, "Class label %s is longer than %zu bytes.", label.c_str(), kNameRoom - 1);
  }
  if (!cls) {
    return failWith(element, kRefused, "Set %s failed: %s", label.c_str(),
                    zarn_error_kind_text(zarnCode(ZarnKind::NullTarget)));
  }
  // The loop check comes before the network is set, so a class that is refused for a loop leaves
  // the transducer as it was.
  if (const ZarnStatus loop = checkClassLoop(&ct, label, *cls); failed(loop)) {
    const char* kind = zarn_error_kind_text(loop.code());
    if (loop.message().empty()) return failWith(element, kRefused, "Set %s failed: %s", label.c_str(), kind);
    return failWith(element, kRefused, "Set %s failed: %s Detail: %.*s.", label.c_str(), kind,
                    VRN_TEXT_ARGS(loop.message()));
  }
  if (const ZarnStatus set = setClassNetwork(&ct, label, *cls); failed(set)) {
    return failWith(element, kRefused, "Set %s failed: %s", label.c_str(), zarn_error_kind_text(set.code()));
  }
  return DataFlowRC::Ok;
}

}  // namespace

DataFlowRC classTransSetClass(Element& element, zarn_trans& ct, std::string_view prefix, std::string_view settingName,
                              const TransPtr& cls) {
  VRN_TRY(dataFlowGetRC(element));
  // The prefix is cut off by its length and not compared: "class.city" with "class." gives "city".
  // The minimum keeps substr within the text, so a setting name shorter than the prefix gives an
  // empty name instead of an exception.
  const std::string_view name = settingName.substr(std::min(prefix.size(), settingName.size()));
  return dataFlowSetRC(element, setClass(element, ct, name, cls));
}

// The list is taken by value on purpose to be kept: writing a setting can lead back into the
// element, which may replace its own list while this loop still reads the names.
DataFlowRC classTransLoadClasses(Element& element, zarn_trans* ct, ClassLoading& loading, RcPtr<ClassNameList> list,
                                 std::string_view prefix, std::string_view library, std::string_view suffix) {
  VRN_TRY(dataFlowGetRC(element));
  if (!ct || !zarn_is_classtrans2(ct) || !list) return DataFlowRC::Ok;
  Element& root = dataFlowGetRoot(element);
  // Counts this call before any setting is written, so that code reached through such a write sees
  // loading under way. Nested calls count on top of each other.
  ++loading.pending;
  const auto load = [&]() -> DataFlowRC {
    for (const String& name : list->names) {
      // Looked up anew for each name, since the write for an earlier class may have put this one
      // in place already.
      if (classNetwork(ct, joined({"~", name}).c_str()).valueOr(nullptr)) continue;

      const String key =
          suffix.empty() ? joined({library, ".", name}) : joined({library, ".", kLibraryClasses, name, suffix});
      const String setting = joined({prefix, name});
      for (const String* built : {&key, &setting}) {
        if (fits(*built)) continue;
        return failWith(element, DataFlowRC::InvalidArgument, "The name %s is longer than %zu bytes.", built->c_str(),
                        kNameRoom - 1);
      }
      RcPtr<CntrObj> object;
      // Any failure to get the object counts as missing. The error is cleared from the root, so
      // that it does not outlast this lookup, and the remaining classes are still tried.
      if (failed(dataFlowGetObject(root, key, object))) {
        ++loading.missing;
        dataFlowClearError(root);
        continue;
      }
      // A lookup that succeeds without an object is skipped and not counted as missing.
      if (!object) continue;
      const auto* stored = object->as<KeyedStream>();
      if (!stored) {
        return failWith(element, DataFlowRC::InvalidArgument, "Expecting object of type %s at %s, not %s.",
                        Cntr_Name(containerType<KeyedStream>()), key.c_str(), object->typeName());
      }
      // The empty stream behind the bytes holds the object for as long as the stream lives.
      const std::span<const uint8_t> bytes = valuesOf(*stored);
      // An empty span may have a null data pointer, so a non-null address is passed along with the
      // length 0.
      RcPtr<ByteStream> stream = streamConcat(
          streamFromMemory(bytes.empty() ? static_cast<const void*>("") : bytes.data(), bytes.size(), StreamMode::Read),
          streamFromRcMemory(object.get(), 0, StreamMode::Read));
      // A write that fails ends the loading; the classes written before it stay.
      VRN_TRY(dataFlowSetRef(root, setting, stream));
    }
    return DataFlowRC::Ok;
  };
  // The returns inside the lambda, those of VRN_TRY included, leave only the lambda, so the count
  // below is taken back on failure as well.
  const DataFlowRC rc = load();
  --loading.pending;
  return dataFlowSetRC(element, rc);
}

}  // namespace vrn
