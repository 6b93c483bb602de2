// A platform table with some operations replaced, installed for the length of a scope.
#pragma once

#include "core/platform/concurrency.h"

namespace vrn::test {

struct BrokenPlatform {
  explicit BrokenPlatform(void (*damage)(CncrOps&)) {
    CncrOps table{};
    Cncr_DefaultTable(table);
    damage(table);
    Cncr_Reset();
    Cncr_Init(&table);
  }
  ~BrokenPlatform() {
    Cncr_Reset();
    Cncr_EnsureInit();
  }
  BrokenPlatform(const BrokenPlatform&) = delete;
  BrokenPlatform& operator=(const BrokenPlatform&) = delete;
};

}  // namespace vrn::test
