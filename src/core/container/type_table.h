// The table of built-in container types, sorted by name.
#pragma once

#include <span>

#include "core/container/description.h"

namespace vrn {

std::span<const CntrType* const> Cntr_TypeList();

}  // namespace vrn
