// The table of built-in container types, sorted by name.
#pragma once

#include <span>
#include <string_view>

#include "core/base/result.h"
#include "core/base/status_or.h"
#include "core/container/description.h"

namespace vrn {

std::span<const CntrType* const> Cntr_TypeList();

// The names in table order, and then a null.
Vector<const char*> Cntr_TypeNames();

// Fails for a name that is not in the table. Code that knows its struct uses containerType<Record>().
StatusOr<const CntrType*> findRecordType(std::string_view name);

// The same in the form that leaves the message in a holder: null for a name that is not in the table.
const CntrType* Cntr_Find(GS_Result* result, std::string_view name);

constexpr const char* Cntr_Name(const CntrType& type) { return type.name; }

}  // namespace vrn
