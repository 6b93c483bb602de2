// The older layouts of the phrase-spot search (versions 10 to 15) and the steps between them, and the mapping of
// one name set onto another.
//
// Every conversion and copy leaves its argument alone and returns a record that owns copies of all its arrays, or
// null for a null argument or a refusal.
#pragma once

#include <cstdint>

#include "core/base/memory.h"
#include "core/container/record.h"
#include "core/records/names.h"
#include "core/records/search.h"
#include "task/base/adapt.h"

namespace vrn {

RecordPtr<searchfC11> convertSearchfC10(const searchfC10* search);
RecordPtr<searchfC12> convertSearchfC11(const searchfC11* search);
// The index map of version 13 starts as the identity over the words.
RecordPtr<searchfC13> convertSearchfC12(const searchfC12* search);
RecordPtr<searchfC14> convertSearchfC13(const searchfC13* search);
// Each state model gains a speaker-verification output, which starts as its output.
RecordPtr<searchfC15> convertSearchfC14(const searchfC14* search);

RecordPtr<searchfC14> revertSearchfC15(const searchfC15* search);
// Null when the search uses minimum final durations, which version 13 cannot express.
RecordPtr<searchfC13> revertSearchfC14(const searchfC14* search);
// Null when the index map is not the identity.
RecordPtr<searchfC12> revertSearchfC13(const searchfC13* search);
// Without the confidence flag, which version 15 does not know.
RecordPtr<searchfC15> revertSearchfC16(const searchfC* search);

RecordPtr<searchfC13> cloneSearchfC13(const searchfC13* search);
RecordPtr<searchfC14> cloneSearchfC14(const searchfC14* search);
RecordPtr<searchfC15> cloneSearchfC15(const searchfC15* search);

// revertSearchfC16 for a search that the caller gives up, into a record that owns nothing yet.
void revertSearchInPlace(searchfC& search, searchfC15& reverted);

// Maps each name of `names` onto the index of the last equal name of `origNames`: 0 and the map, kAdaptMissing for a
// null argument, kAdaptNotFound when a name has no match.
AdaptRC namesRemap(const Names* names, const Names* origNames, Vector<uint32_t>* map, int verbosity);

}  // namespace vrn
