// Values by text key, with watchers that are told of a change before it is made and can refuse it.
//
// A key exists from its first value or watcher until it is removed. A watcher, a visitor or a destructor may use the
// store freely, also to remove the key that it is called for. Look-ups, and replacing a value, allocate nothing.
// A store has no lock.
#pragma once

#include <string_view>

#include "core/base/fixed_text.h"
#include "core/base/function_ref.h"
#include "core/base/maps.h"
#include "core/base/rc.h"
#include "core/collections/skip_list.h"

namespace vrn {

// Answers of the operations. One that calls a watcher or a visitor passes on whatever non-zero that returned.
inline constexpr int kKvOk = 0;
inline constexpr int kKvStopped = 1;
inline constexpr int kKvFailed = 2;
inline constexpr int kKvNoMemory = 3;
inline constexpr int kKvInvalidArgument = 4;
inline constexpr int kKvOutOfRange = 5;
inline constexpr int kKvKeyNotFound = 6;
inline constexpr int kKvNotSubscribed = 7;
inline constexpr int kKvInvalidHandle = 8;
inline constexpr int kKvNoValue = 9;

enum class KvEvent : int {
  Set = 0,          // With the value about to be set; or with the current one, for a watcher that subscribes.
  Remove = 1,       // With the current value.
  RemoveEmpty = 2,  // The key has no value.
  Visit = 3,
};

struct KvStore;
struct KvEntry;
using KvDestructor = void (*)(void* value);

struct KvCallback {
  static constexpr const char* kRcName = "KvCallback";
  using Function = int (*)(KvStore& store, KvEvent event, std::string_view key, void* value, void* userData);

  KvCallback(Function function, KvDestructor release, void* userData)
      : function(function), release(release), userData(userData) {}
  ~KvCallback() {
    if (release) release(userData);
  }
  KvCallback(const KvCallback&) = delete;
  KvCallback& operator=(const KvCallback&) = delete;

  const Function function;
  const KvDestructor release;
  void* const userData;
};

// Only the functions below touch it.
struct KvStore {
  static constexpr const char* kRcName = "KvStore";
  static constexpr int kMaxLevel = 20;
  static constexpr size_t kDetailSize = 256;

  KvStore();
  ~KvStore();

  SkipListStore keys{kMaxLevel};                    // Gives the order, and owns the key texts.
  HashMap<std::string_view, Owned<KvEntry>> index;  // Makes a look-up cost the same in a store of any size.
  int rc = kKvOk;
  FixedText<kDetailSize> detail;
};

inline RcPtr<KvStore> kvStoreNew() { return makeRc<KvStore>(); }

// Null for a null function. `release`, which may be null, gets the user data when the callback is destroyed.
RcPtr<KvCallback> kvCallbackNew(KvCallback::Function function, KvDestructor release, void* userData);

// Takes the value over: `destructor`, which may be null, gets it when it is refused, replaced by another or removed.
int kvStoreSet(KvStore& store, std::string_view key, void* value, KvDestructor destructor);

// `value` may be null.
int kvStoreGet(KvStore& store, std::string_view key, void** value);

// The value, or null when there is none. Unlike the other operations it leaves the store's code and detail alone.
void* kvStoreFind(const KvStore& store, std::string_view key);

// A missing key is no error.
int kvStoreRemove(KvStore& store, std::string_view key);

// Watchers are called in the order of subscription. One that subscribes to a key with a value is called at once, and
// stays subscribed whatever it answers.
int kvStoreSubscribe(KvStore& store, std::string_view key, RcPtr<KvCallback> watcher);
int kvStoreUnsubscribe(KvStore& store, std::string_view key, const KvCallback* watcher);
bool kvStoreIsWatched(KvStore& store, std::string_view key);

// Visit every key in byte-wise order, up to the first non-zero answer. A key without a value comes with null.
int kvStoreForEach(KvStore& store, FunctionRef<int(std::string_view key, void* value)> visit);
int kvStoreForEach(KvStore& store, const RcPtr<KvCallback>& visitor);

// The answer of the last operation, and its text: the detail, if one was set since that operation began.
int kvStoreErrorCode(const KvStore* store);
const char* kvStoreErrorMessage(const KvStore* store);
void kvStoreSetErrorDetail(KvStore& store, std::string_view text);
const char* kvStoreRcMessage(int code);

}  // namespace vrn
