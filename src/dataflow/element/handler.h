// Handlers, by which elements call back into the application, and iterators over results.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

struct DataFlowCallback {
  static constexpr const char* kRcName = "DataFlowCallback";

  // Repeat, Skip and Stop mean what they say to the element that called; any other code but Ok fails it.
  using Function = DataFlowRC (*)(Element& element, const char* key, void* userData);
  using Release = void (*)(void* userData);

  DataFlowCallback(Function call, Release dispose, void* data) : function(call), release(dispose), userData(data) {}
  DataFlowCallback(const DataFlowCallback&) = delete;
  DataFlowCallback& operator=(const DataFlowCallback&) = delete;
  ~DataFlowCallback() {
    if (release) release(userData);
  }

  Function function;
  Release release;
  void* userData;
};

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

// Null if `function` is.
RcPtr<DataFlowCallback> dataFlowNewCallback(DataFlowCallback::Function function, DataFlowCallback::Release release,
                                            void* userData);

// Null clears the handler.
DataFlowRC dataFlowSetHandler(Element& element, SettingName name, RcPtr<DataFlowCallback> callback);

// Calls the handler that a setting holds, with the root element, and keeps its result. No handler is no error.
DataFlowRC dataFlowInvokeHandler(Element& element, SettingName name);

// Calls a handler, if there is one, outside the entry rule: its result is not kept.
DataFlowRC dataFlowInvokeCallback(Element& element, const DataFlowBoundCallback* handler);

// Calls back, with this element, for every item of an iterator setting, until one call answers anything but Ok.
DataFlowRC dataFlowForEach(Element& element, SettingName name, RcPtr<DataFlowCallback> callback);

}  // namespace vrn
