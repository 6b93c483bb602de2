// The pointer tables through which a record's flat data is indexed as table[i][j]...
//
// A table is one array of pointers. That of an N-dimensional array has a level for each dimension but the last; an
// entry points into the next level, or from the last one into the data. That of a net's layers starts with a pointer
// per weight matrix, each to the pointers to that matrix's rows. A view of no data has no table.
#pragma once

#include "core/base/status.h"
#include "core/container/description.h"

namespace vrn {

// The dimensions, or the layer sizes.
Vector<uint32_t> viewSizes(const CntrType& type, const CntrField& view, const void* record);

// Whether the data has the length that the sizes ask for, as it must to be written.
Status checkViewData(const CntrType& type, const CntrField& view, const void* record);

// If the data array is empty, gives it zeros of the length that the sizes ask for.
void allocateViewData(const CntrType& type, const CntrField& view, void* record);

// Replaces the table. Fails unless the sizes fit the data exactly.
Status buildView(const CntrType& type, const CntrField& view, void* record);

}  // namespace vrn
