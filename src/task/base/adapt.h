// The adapt object: the handle of the adaptation library, which the enrollment and adaptation code works through.
//
// It holds the trigger tasks, the data that they share, the progress callbacks, the verbosity of what the library
// prints and the text of the last failure. Every operation takes it first, reports a failure through Adapt_errorSet
// and returns one of the codes below; most accept a missing adapt object, whose messages are then only printed.
// One adapt object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/memory.h"

namespace vrn {

using AdaptRC = uint16_t;

enum AdaptCode : AdaptRC {
  kAdaptOk = 0,
  kAdaptUnsupported = 2,  // A feature that the data or this code does not support.
  kAdaptInternal = 3,     // An internal failure, or data that contradicts itself.
  kAdaptUnknownTaskType = 4,
  kAdaptWrongParameterSet = 5,  // An enrollment parameter set of the wrong kind; not a trigger task.
  kAdaptMissing = 6,            // A null argument or a missing part.
  kAdaptNotFound = 7,
  kAdaptExists = 8,  // A name that is taken.
  kAdaptInvalidEnrollmentId = 9,
  kAdaptNoSuchEnrollment = 10,  // The user has no enrollment of that ID.
  kAdaptReadOnly = 11,          // A parameter that cannot be set.
  kAdaptUnknownUser = 12,
  kAdaptNotAdapted = 13,
  kAdaptNothingToReplace = 15,
  kAdaptSharedBookkeeping = 23,
  kAdaptNoTasks = 25,
  kAdaptNoDefaultSearch = 26,  // The default search index is not in the list of searches.
  kAdaptBadCount = 27,         // A user-list or holder count other than 1.
  kAdaptBadUserIndex = 28,
  kAdaptNoSpeech = 29,
  kAdaptNoCrc = 30,
  kAdaptTooShort = 31,     // An enrollment recording too short to segment.
  kAdaptForeignData = 34,  // Data that does not belong to the task.
  kAdaptUserNameBlanks = 35,
  kAdaptAborted = 36,  // The progress callback asked to stop.
};

// The values of AdaptTaskSlot::type.
inline constexpr int32_t kAdaptEmptySlot = 0;
inline constexpr int32_t kAdaptTriggerTask = 1;

// The key of the progress callback.
inline constexpr int32_t kAdaptProgressKey = 0;

// What the progress callback is given while an adaptation runs.
struct AdaptProgress {
  uint32_t reserved;
  uint16_t percent;
};

// Returns 0 to stop the adaptation.
using AdaptCallbackFunction = int (*)(void* userData, const AdaptProgress* progress);

struct AdaptCallback {
  int32_t key;
  void* userData;  // The caller's.
  AdaptCallbackFunction function;
};

class adaptObject;

// A task that the adapt object owns. Destroying it frees everything it holds and lets go of the shared data that
// it uses; the task is gone whatever the code.
class AdaptTask {
 public:
  virtual ~AdaptTask() = default;
  virtual AdaptRC destroy(adaptObject& adapt, int32_t slotIndex) = 0;
};

struct AdaptTaskSlot {
  int32_t type = kAdaptEmptySlot;
  Owned<AdaptTask> task;
};

// An object that several tasks share, as its entry of the shared-data list holds it.
class SharedObject {
 public:
  virtual ~SharedObject() = default;
  virtual AdaptRC destroy(adaptObject& adapt) = 0;
};

struct SharedData {
  int32_t type = 0;
  Vector<int32_t> refList;  // The slots of the tasks that use it.
  uint32_t crc = 0;         // Of the content; 0 marks a free entry.
  Owned<SharedObject> object;
};

class adaptObject {
 public:
  // At least 1 prints errors; above 2 also traces. Callers set it directly.
  int16_t verbosity = 1;
  // When it holds kAdaptDebugKey, enrollment keeps a copy of each recording it processes.
  uint16_t reserved = 0;
  Vector<AdaptTaskSlot> tasks;  // Slots never move; a destroyed task leaves an empty one.
  uint32_t nextEnrollmentId = 0;
  Vector<SharedData> shared;
  Vector<AdaptCallback> callbacks;

  // The text of the last failure, which later successes leave alone.
  std::string_view errorText() const { return errorText_; }

 private:
  friend AdaptRC Adapt_errorSet(adaptObject* adapt, const char* message);
  friend AdaptRC Adapt_destroy(adaptObject* adapt);

  String errorText_;
};

// The value of adaptObject::reserved that makes enrollment keep its recordings.
inline constexpr uint16_t kAdaptDebugKey = 0x5AFE;

// The longest error text that is kept; a longer message is cut.
inline constexpr size_t kAdaptMaxErrorLength = 65534;

// Sets *out to a new adapt object, or to null and 6 when out is null.
AdaptRC Adapt_create(adaptObject** out);

// Destroys every task, every shared entry and the object, even after a failure on the way, and returns the first
// failure's code. Null is 0.
AdaptRC Adapt_destroy(adaptObject* adapt);

// Prints "Error: " and the message unless the verbosity is 0, and records the message. Without an adapt object it
// only prints; without a message it returns kAdaptMissing and keeps the text it had.
AdaptRC Adapt_errorSet(adaptObject* adapt, const char* message);

// Formats the message, reports it through Adapt_errorSet and returns `code`.
[[gnu::format(printf, 3, 4)]] AdaptRC Adapt_fail(adaptObject* adapt, AdaptRC code, const char* pattern, ...);

// Registers or replaces the callback of the key. A null adapt object does nothing.
AdaptRC Adapt_callbackSet(adaptObject* adapt, int32_t key, void* userData, AdaptCallbackFunction function);

// Removes the callback of the key, warning on standard output when there is none.
AdaptRC Adapt_callbackRemove(adaptObject* adapt, int32_t key);

// Whether the adapt object asks for traces.
inline bool Adapt_tracing(const adaptObject* adapt) { return adapt && adapt->verbosity > 2; }

}  // namespace vrn
