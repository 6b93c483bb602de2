// Handlers, by which elements call back into the application, and iterators over results.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

// A handler: what the engine calls, with the root element (or, for an iterator, the element iterated) and the name
// under which the handler was attached. Repeat, Skip and Stop mean what they say to the element that called; any other
// code but Ok fails it.
class DataFlowCallback {
 public:
  static constexpr const char* kRcName = "DataFlowCallback";
  using RcFamily = DataFlowCallback;

  DataFlowCallback() = default;
  DataFlowCallback(const DataFlowCallback&) = delete;
  DataFlowCallback& operator=(const DataFlowCallback&) = delete;
  virtual ~DataFlowCallback() = default;

  virtual DataFlowRC operator()(Element& element, const char* key) = 0;
};

template <typename Callable>
class CallableHandler final : public DataFlowCallback {
 public:
  explicit CallableHandler(Callable callable) : callable_(std::move(callable)) {}

  DataFlowRC operator()(Element& element, const char* key) override { return callable_(element, key); }

 private:
  Callable callable_;
};

// A handler that calls `callable(Element&, const char* key)`, which it owns.
template <typename Callable>
RcPtr<DataFlowCallback> makeHandler(Callable callable) {
  return makeRc<CallableHandler<Callable>>(std::move(callable));
}

// The value of a handler setting: a callback, and the name under which it was attached.
struct DataFlowBoundCallback {
  static constexpr const char* kRcName = "DataFlowBoundCallback";

  RcPtr<DataFlowCallback> callback;
  String key;
};

// The value of an iterator setting. Each step points the result settings of the owning element at the current item.
// `element` is the one on which dataFlowForEach was called.
class DataFlowIterator {
 public:
  static constexpr const char* kRcName = "DataFlowIterator";
  using RcFamily = DataFlowIterator;

  virtual ~DataFlowIterator() = default;
  virtual DataFlowRC first(Element& element, bool& hasItem) = 0;
  virtual DataFlowRC next(Element& element, bool& hasItem) = 0;
};

// Null clears the handler.
DataFlowRC dataFlowSetHandler(Element& element, SettingName name, RcPtr<DataFlowCallback> callback);

// Calls the handler that a setting holds, with the root element, and keeps its result. No handler is no error.
DataFlowRC dataFlowInvokeHandler(Element& element, SettingName name);

// Calls a handler, if there is one, outside the entry rule: its result is not kept.
DataFlowRC dataFlowInvokeCallback(Element& element, const DataFlowBoundCallback* handler);

// Calls back, with this element, for every item of an iterator setting, until one call answers anything but Ok.
DataFlowRC dataFlowForEach(Element& element, SettingName name, RcPtr<DataFlowCallback> callback);

}  // namespace vrn
