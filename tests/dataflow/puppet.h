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
struct Puppet {
  static constexpr const char* kRcName = "Puppet";

  PortShape in;
  PortShape out;
  int initCalls = 0;
  int reads = 0;                    // Of its computed settings.
  std::vector<std::string> writes;  // The names that it was given values for.
  double threshold = 0;             // Negative ones are refused.
  double weight = 0;
  RcPtr<void> fst;
  RcPtr<void> iterator;
  std::function<DataFlowRC(DataFlow&)> onInit;
  std::function<DataFlowRC(DataFlow&)> onPush;
  std::function<DataFlowRC(DataFlow&)> onWrite;
};

inline Puppet& puppet(const DataFlow& element) { return *rcCast<Puppet>(dataFlowGetPrivate(element)); }

// Every test also shows that the tree and the registry give all their memory back.
class TreeTest : public testing::Test {
 protected:
  using enum DataFlowRC;

  TreeTest();
  ~TreeTest() override;

  DataFlow& add(DataFlow& bin, std::string_view name, std::string_view type = "puppet");
  DataFlow& addBin(DataFlow& bin, std::string_view name) { return add(bin, name, kBinTypeName); }
  void connect(DataFlow& bin, DataFlow& source, DataFlow& destination);

  // The detail text of a failure, which is then cleared.
  std::string takeError();

  CountingHeap heap_;
  RcPtr<DataFlow> root_;
};

}  // namespace vrn::test

#define EXPECT_OK(call) EXPECT_EQ(call, ::vrn::DataFlowRC::Ok)
#define ASSERT_OK(call) ASSERT_EQ(call, ::vrn::DataFlowRC::Ok)
