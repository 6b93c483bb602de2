/*
 * Carries out operations on a session and keeps a failure, which later operations answer with
 * until it is cleared. sessionCall is their frame: it locks the tree, refuses a kept code, runs
 * the work and makes sure that the code it returns is the one kept. Inside the work, dataflow
 * results pass through take, which ends in keep or fail, and both of these set the code through
 * setCode. vrnCreateSession comes before all this and hands out a session even when it fails, so
 * that the error can be read.
 */
#include "session/session.h"

#include <cstring>
#include <string>

#include "core/stream/memory_streams.h"
#include "nn/engine/simd.h"
#include "session/result_codes.h"

namespace vrn {

// A run of pushes is ended while its handlers can still read results through the session.
Session::~Session() {
  if (root_) dataFlowFinishPush(*root_);
  // Let go here and not with the members, so that the lent texts and the error state still exist
  // meanwhile.
  root_.reset();
}

VrnRC Session::createRoot() {
  if (const DataFlowRC rc = dataFlowNew(nullptr, kBinTypeName, "task", root_); failed(rc)) {
    // take would use the root, which may be missing here, so the code is kept with its fixed text.
    return keep(toPublicCode(rc));
  }
  return take(setSessionText(*root_, "accel-info", simdAccelerationName()));
}

std::optional<TreeLock> Session::lock() const {
  // The lock belongs to the tree, so a session without a root has nothing to lock.
  if (!root_) return std::nullopt;
  return std::optional<TreeLock>(std::in_place, *root_->tree);
}

VrnRC Session::sendEvent(DataFlowEvent event) {
  DataFlowRC rc{};
  {
    // The caller must hold the lock. It is held again when this block ends, before take touches
    // the session.
    const TreeUnlock unlock(*root_->tree);  // An element may wait for a thread of its own.
    rc = dataFlowSendEvent(*root_, event);
  }
  return take(rc);
}

const char* Session::message() {
  if (code_ == VRN_RC_OK) return "";
  // An empty detail means the code's fixed text: a time-out kept under "Run" reads "vrnRun():
  // Operation timed out." The buffer is reused, so the pointer is good until the next message.
  formatInto(message_, "vrn%s(): %s", operation_, detail_.front() != '\0' ? detail() : vrnResultCodeText(code_));
  return message_.data();
}

VrnRC Session::keep(VrnRC code) {
  detail_.front() = '\0';
  return setCode(code);
}

// While a code is kept, a stop in the tree that has no text of its own says the code's text. A handler's code that the
// engine does not know travels through it as a stop, and so ends with its own text.
VrnRC Session::setCode(VrnRC code) {
  code_ = code;
  if (root_) root_->tree->stopText = code == VRN_RC_OK ? nullptr : vrnResultCodeText(code);
  return code;
}

VrnRC Session::fail(VrnRC code, const char* pattern, ...) {
  constexpr char kEllipsis[] = "...";
  va_list arguments;
  va_start(arguments, pattern);
  const size_t length = formatIntoV(detail_, pattern, arguments);
  va_end(arguments);
  // A text that was cut gets its last four places overwritten by three dots and the null
  // character, which leaves 220 characters of it.
  if (length >= kDetailSize) std::ranges::copy(kEllipsis, detail_.end() - sizeof kEllipsis);
  return setCode(code);
}

VrnRC Session::take(DataFlowRC rc) {
  // Success also replaces a code that was kept before.
  if (!failed(rc)) return keep(VRN_RC_OK);
  dataFlowSetRC(*root_, rc);
  const char* text = dataFlowGetErrorText(*root_);
  // If a handler has already kept a code, that code explains the stop and must not be lost to the
  // general one.
  if (rc == DataFlowRC::Stop) return fail(code_ == VRN_RC_OK ? VrnRC{VRN_RC_STOP} : code_, "%s", text);
  if (rc != DataFlowRC::SettingNotFound) return fail(toPublicCode(rc), "%s", text);

  // Handlers look for optional keys, so a miss must not block the tree. Its text stays, for one that returns the code.
  dataFlowClearTreeRC(*root_);
  return hasModel() ? fail(VRN_RC_SETTING_NOT_FOUND, "%s", text) : keep(VRN_RC_NO_MODEL);
}

VrnRC Session::take(Element& element, DataFlowRC rc) {
  if (failed(rc)) {
    dataFlowSetRC(element, rc);
    // The other form reads its text from the root, so the element's text has to be there first.
    dataFlowSetRootErrorText(element, dataFlowGetErrorText(element));
  }
  return take(rc);
}

void Session::clearError() {
  keep(VRN_RC_OK);
  if (root_) dataFlowClearError(*root_);
}

// An equal text leaves the old block in place, so pointers lent earlier for this key stay valid. A
// different text replaces it and ends them.
const char* Session::lendText(std::string_view key, RcPtr<void> text) {
  auto lent = lentTexts_.find(key);
  if (lent == lentTexts_.end()) {
    lent = lentTexts_.emplace(key, std::move(text)).first;
  } else if (std::strcmp(rcAsText(lent->second.get()), rcAsText(text.get())) != 0) {
    lent->second = std::move(text);
  }
  return rcAsText(lent->second.get());
}

VrnStream Session::lendStream(RcPtr<ByteStream> stream) {
  // One stream is lent at a time: the session drops its hold on the one before.
  lentStream_ = std::move(stream);
  return lentStream_.get();
}

VrnRC sessionCall(VrnSession handle, const char* operation, Needs needs, SessionWork work) {
  const RcPtr<Session> session = sessionOrNull(handle);  // A handler may release it.
  if (!session) return VRN_RC_INVALID_HANDLE;
  const auto lock = session->lock();
  VRN_CHECK(session->code());

  const char* outer = session->setOperation(operation);
  if (!session->hasRoot() || (needs == Needs::Model && !session->hasModel())) return session->keep(VRN_RC_NO_MODEL);
  DataFlowTree& tree = *session->root().tree;
  // Cleared first, so that only a failed start during this work counts below.
  tree.startFailed = false;
  VrnRC code = work(*session);
  // After a failure the name stays, as the message needs it. After success the outer name returns,
  // for a handler that calls an operation within another.
  if (code == VRN_RC_OK) session->setOperation(outer);
  // The elements start on the first access that needs them, which may be a handler's attachment or a read: their
  // failure is not that operation's own.
  if (code != VRN_RC_OK && std::exchange(tree.startFailed, false) && code == session->code()) {
    // A copy, because fail writes into the very buffer that detail points at.
    const std::string reason = session->detail();
    code = session->fail(code, "The task model could not start: %s", reason.c_str());
  }
  // Work may return a bare code, such as VRN_RC_INVALID_ARGUMENT, which is kept here. A code that
  // is already kept is left alone, as keep would erase its detail.
  return code == session->code() ? code : session->keep(code);
}

VrnRC sessionCall(VrnSession handle, const char* operation, Needs needs, const char* key, SessionWork work) {
  return sessionCall(handle, operation, needs, [&](Session& session) -> VrnRC {
    // The null test must precede the length check, which makes a string_view of the key. Both run
    // inside the frame, so their failure is kept under the operation's name.
    if (!key) return VRN_RC_INVALID_ARGUMENT;
    VRN_CHECK(sessionCheckKey(session, key));
    return work(session);
  });
}

VrnRC sessionCheckKey(Session& session, std::string_view key) {
  // 126 characters pass and 127 do not.
  if (key.size() <= kMaxKeyLength) return VRN_RC_OK;
  return session.fail(VRN_RC_INVALID_ARGUMENT, "Key is longer than %zu characters: \"%.*s\".", kMaxKeyLength,
                      VRN_TEXT_ARGS(key));
}

DataFlowRC setSessionText(Element& root, std::string_view key, const char* text) {
  VRN_TRY(dataFlowMapSetting(root, key, Key::MetaString, nullptr));
  return dataFlowSetString(root, key, text);
}

String optionalText(Element& element, std::string_view key) {
  // Asking first avoids the error that reading a missing key would raise.
  if (!dataFlowHasSetting(element, key)) return {};
  return tryGetString(element, key).value_or(String());
}

RcPtr<ByteStream> newModelQueue() {
  constexpr size_t kInitialSize = 1024;
  constexpr size_t kMaxSize = size_t{1} << 30;
  return streamFromCircularBuffer(kInitialSize, kMaxSize);
}

}  // namespace vrn

using namespace vrn;

VrnRC vrnCreateSession(VrnSession* session, const char* version, unsigned isSubset) {
  if (!session) return VRN_RC_INVALID_ARGUMENT;
  const RcPtr<Session> created = makeRc<Session>(isSubset != 0);
  // This reference is the caller's; the local one ends with the function. The handle is set before
  // anything below can fail, so the caller has to release it after a failure as well.
  rcRetain(created.get());
  *session = created.get();
  // A null version skips the comparison. After a mismatch the session has no root.
  if (version && std::strcmp(version, VRN_VERSION) != 0) {
    return created->fail(VRN_RC_HEADER_MISMATCH,
                         "Incorrect VRN_VERSION found in header file. Expecting \"%s\", but found \"%s\"", VRN_VERSION,
                         version);
  }
  return created->createRoot();
}

VrnRC vrnGetResultCode(VrnSession handle) {
  const Session* session = sessionOrNull(handle);
  // Reads the code outside sessionCall, which would keep a result of its own.
  if (!session) return VRN_RC_INVALID_HANDLE;
  const auto lock = session->lock();
  return session->code();
}

const char* vrnGetErrorMessage(VrnSession handle) {
  Session* session = sessionOrNull(handle);
  if (!session) return vrnResultCodeText(VRN_RC_INVALID_HANDLE);
  const auto lock = session->lock();
  return session->message();
}

void vrnClearError(VrnSession handle) {
  Session* session = sessionOrNull(handle);
  if (!session) return;
  const auto lock = session->lock();
  session->clearError();
}

void vrnDescribeError(VrnSession handle, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Formatted before the call, while the argument list is open. If an error is already kept,
  // sessionCall returns early and this text is dropped.
  const String text = format ? formatV(format, arguments) : String();
  va_end(arguments);
  sessionCall(handle, "DescribeError", Needs::Root, [&](Session& session) {
    // Passed through "%s" so that a percent sign in the text is not taken for a format.
    dataFlowDescribeError(session.root(), "%s", text.c_str());
    return VRN_RC_OK;
  });
}
