// A scriptable element type, and a fixture with a root bin, for the tests of elements, settings and bins.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "dataflow/dataflow.h"
#include "support/counting_heap.h"

namespace vrn::test {

struct PortShape {
  size_t size = 2;  // 0 leaves the port undeclared.
  size_t minCount = 0;
  size_t maxCount = 0;
  PortFlags flags;
};

// The type "puppet": one input "chan:0", one output "chan:1", and a setting of every category.
struct Puppet final : Element {
  Status create() override;
  Status init() override;
  Status push(PortSpan inputs, PortSpan outputs) override;
  Status onOtherSetting(const char* name, DataFlowSetting& setting) override;

  PortShape in;
  PortShape out;
  int initCalls = 0;
  int reads = 0;                    // Of its computed settings.
  std::vector<std::string> writes;  // The names that it was given values for.
  double threshold = 0;             // Negative ones are refused.
  double weight = 0;
  RcPtr<void> fst;
  RcPtr<void> iterator;
  std::function<DataFlowRC(Element&)> onInit;
  std::function<DataFlowRC(Element&)> onPush;
  std::function<DataFlowRC(Element&)> onWrite;
};

inline Puppet& puppet(const Element& element) { return dynamic_cast<Puppet&>(const_cast<Element&>(element)); }

// Every test also shows that the tree and the registry give all their memory back.
class TreeTest : public testing::Test {
 protected:
  using enum DataFlowRC;

  TreeTest();
  ~TreeTest() override;

  Element& add(Element& bin, std::string_view name, std::string_view type = "puppet");
  Element& addBin(Element& bin, std::string_view name) { return add(bin, name, kBinTypeName); }
  void connect(Element& bin, Element& source, Element& destination);

  // The detail text of a failure, which is then cleared.
  std::string takeError();

  CountingHeap heap_;
  RcPtr<Element> root_;
};

}  // namespace vrn::test

#define EXPECT_OK(call) EXPECT_EQ(call, ::vrn::DataFlowRC::Ok)
#define ASSERT_OK(call) ASSERT_EQ(call, ::vrn::DataFlowRC::Ok)
