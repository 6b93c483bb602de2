// A root bin that ends in a "spotfilter-callback" named "out", for tests of the elements that make or filter results.
#pragma once

#include <gmock/gmock.h>

#include <functional>

#include "speech/decoder_result.h"
#include "support/element_rig.h"

namespace vrn::test {

using ResultPtr = RcPtr<DataFlowDecoderResult>;
using Texts = std::vector<std::string>;

inline Owned<seglist> listOf(std::initializer_list<Segment> segments) {
  Owned<seglist> list = wordListNew(0);
  list->segments = segments;
  return list;
}

// One word, in frames of 10 ms.
inline ResultPtr resultOf(const char* word, uint16_t begin, uint16_t end) {
  ResultPtr result = makeRc<DataFlowDecoderResult>();
  result->words = listOf({{.begin = begin, .end = end, .label = word}});
  result->phrase = seglistJoinWords(*result->words);
  result->frameMs = 10;
  return result;
}

class ResultRig : public ModelRig {
 public:
  ResultRig() {
    check(dataFlowMapSetting(flow(), "samples-per-second", Key::ConfigInt32, nullptr));
    set("samples-per-second", 16000);
  }

  // Completes the graph. Each result that arrives is noted in `heard`.
  void endWith(const std::string& source) {
    add("out", "spotfilter-callback", {{"pass-through", 0}}).connect(source, "out");
    on("out.callback", [this] { heard.push_back(span()); });
  }

  using ModelRig::send;

  void send(const ResultPtr& result, const char* channel = "in") {
    const void* reference = rcRetain(result.get());
    check(dataFlowPush(flow(), channel, &reference, sizeof reference));
  }

  // A setting as text, or the code of the failed read, as in "error 36".
  std::string read(const std::string& key) {
    SettingType type{};
    SettingValue value;
    DataFlowRC rc = dataFlowGetSettingType(flow(), key.c_str(), nullptr, &type);
    if (!failed(rc)) rc = dataFlowGetValue(flow(), key.c_str(), type, value);
    dataFlowClearError(flow());
    if (failed(rc)) return "error " + std::to_string(toInt(rc));
    if (value.reference) return value.object() ? value.object()->typeName() : rcAsText(value.reference.get());
    return format("%.12g", type == SettingType::Int ? value.integer : value.real).c_str();
  }

  // Several settings of an element, joined by blanks.
  std::string read(const std::string& element, const Texts& keys) {
    std::string all;
    for (const std::string& key : keys) all += (&key == keys.data() ? "" : " ") + read(element + "." + key);
    return all;
  }

  std::string span() { return read("out", {"text", "begin-ms", "end-ms"}); }

  Texts collect(const char* iterator, const std::function<std::string()>& describe) {
    Texts items;
    check(dataFlowForEach(flow(), iterator, callbackOf([&] { return items.push_back(describe()), DataFlowRC::Ok; })));
    return items;
  }

  Texts heard;
};

}  // namespace vrn::test
