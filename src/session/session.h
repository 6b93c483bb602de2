// The object behind a VrnSession: the root bin of a task model, and the first failure, which it keeps.
//
// Every public operation is a function of the session inside sessionCall. That holds the tree-wide lock, as handlers
// do, so the session's own state is safe from the workers of threaded bins, which go on between two pushes.
#pragma once

#include <array>
#include <optional>

#include "core/base/function_ref.h"
#include "core/base/maps.h"
#include "core/stream/stream_handle.h"
#include "dataflow/dataflow.h"
#include "vrn.h"

struct VrnSessionObject {};  // What the public handle points at.

// Leaves the calling function with the public code of `call`, unless that is VRN_RC_OK.
#define VRN_CHECK(call)                                                                 \
  do {                                                                                  \
    if (const VrnRC checkedCode = (call); checkedCode != VRN_RC_OK) return checkedCode; \
  } while (false)

namespace vrn {

inline constexpr const char* kTaskTypeSetting = "task-type";
inline constexpr const char* kModelNameSetting = "model-name";
inline constexpr std::string_view kSourceArrow = "->";
inline constexpr std::string_view kDestinationArrow = "<-";
inline constexpr size_t kMaxKeyLength = 126;

class Session : public VrnSessionObject {
 public:
  static constexpr const char* kRcName = "VrnSession";

  explicit Session(bool isSubset) : isSubset_(isSubset) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  VrnRC createRoot();

  // There is one inside sessionCall. Elsewhere it is missing if its creation failed.
  bool hasRoot() const { return root_ != nullptr; }
  Element& root() const { return *root_; }
  bool hasModel() const { return dataFlowHasSetting(*root_, kTaskTypeSetting); }
  bool isSubset() const { return isSubset_; }

  [[nodiscard]] std::optional<TreeLock> lock() const;

  // To every element. The result is kept.
  VrnRC sendEvent(DataFlowEvent event);

  // ---- The kept error. Whatever keeps a code returns it.

  VrnRC code() const { return code_; }
  const char* detail() const { return detail_.data(); }
  const char* message();

  VrnRC keep(VrnRC code);  // With the code's fixed text.
  [[gnu::format(printf, 3, 4)]] VrnRC fail(VrnRC code, const char* pattern, ...);

  // Keeps the result of a dataflow operation on the root, or on an element inside it, with its detail text.
  VrnRC take(DataFlowRC rc);
  VrnRC take(Element& element, DataFlowRC rc);

  // Also clears the errors of the tree.
  void clearError();

  // The name in the message, without "vrn". Setting it returns the one before.
  const char* operation() const { return operation_; }
  const char* setOperation(const char* name) { return std::exchange(operation_, name); }

  // ---- What the caller borrows.

  // Keeps a text alive until the key reads differently: an element may make a result for each read.
  const char* lendText(std::string_view key, RcPtr<void> text);
  VrnStream lendStream(RcPtr<ByteStream> stream);

 private:
  static constexpr size_t kDetailSize = 224;
  static constexpr size_t kPrefixSize = 32;

  VrnRC setCode(VrnRC code);

  const bool isSubset_;
  RcPtr<Element> root_;
  VrnRC code_ = VRN_RC_OK;
  const char* operation_ = "New";
  std::array<char, kDetailSize> detail_{};
  std::array<char, kPrefixSize + kDetailSize> message_{};
  Map<String, RcPtr<void>> lentTexts_;
  RcPtr<ByteStream> lentStream_;
};

inline Session* sessionOrNull(VrnSession handle) { return static_cast<Session*>(handle); }

enum class Needs : bool { Root, Model };

// The frame of an operation: answers for a null session, a kept code and a missing model, and else keeps the result of
// `work` under the operation's name. The second form also refuses a key that is null or too long.
using SessionWork = FunctionRef<VrnRC(Session&)>;
VrnRC sessionCall(VrnSession handle, const char* operation, Needs needs, SessionWork work);
VrnRC sessionCall(VrnSession handle, const char* operation, Needs needs, const char* key, SessionWork work);

VrnRC sessionCheckKey(Session& session, std::string_view key);

// Sets a text of the session's own on the root, declaring it if need be. A saved model keeps its name, not its text.
DataFlowRC setSessionText(Element& root, std::string_view key, const char* text);

// A text that may be missing, for any reason, which leaves no error behind. Empty if it is.
String optionalText(Element& element, std::string_view key);

// A queue that is large enough for a task model.
RcPtr<ByteStream> newModelQueue();

// A handler of the C form, which owns `userData` and disposes of it with `release`, if there is one. Null if `function`
// is.
using DataFlowFunction = DataFlowRC (*)(Element& element, const char* key, void* userData);
RcPtr<DataFlowCallback> dataFlowNewCallback(DataFlowFunction function, void (*release)(void*), void* userData);

}  // namespace vrn
