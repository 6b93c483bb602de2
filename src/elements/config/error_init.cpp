// "error-init": what a template model holds in a slot that must be filled before it can run.
#include "core/records/keyed.h"
#include "dataflow/element/element.h"

namespace vrn {
namespace {

class ErrorInit final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Error, "error-init",
                                     "return a custom error code and message in init method"};

  static constexpr auto settings() {
    return settingTable(setting<&ErrorInit::message_>(Key::ErrorMessage).accepts<KeyedString>(),
                        setting<&ErrorInit::code_>(Key::ReturnCode).within(kNotNegative));
  }

 private:
  Status init() override {
    return fail(code_, "%s", message_ ? message_->c_str() : "Template slot has not been initialized.");
  }

  Status push(PortSpan /*inputs*/, PortSpan /*outputs*/) override { return init(); }

  std::optional<String> message_;
  DataFlowRC code_ = DataFlowRC::ConfigMissing;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_errorInit, ErrorInit)

}  // namespace vrn
