// Reports the words of a word graph as the ids that its grammar's "widorder" statement lists.
//
// A word's id is what follows the '%' or "%%" in its label, or else the whole label.
#pragma once

#include "core/container/record.h"
#include "core/records/grammar.h"
#include "grammar/compile/statements.h"
#include "speech/seglist.h"

namespace vrn {

// The id, with an empty text, of a word that the parser does not know.
inline constexpr uint16_t kNoWid = 0xFFFF;

// A failure unless the id of every word is in the list, and everything in the list is the id of a word.
StatusOr<RecordPtr<widorderParser>> widorderBuildParser(std::span<const std::string_view> wordLabels,
                                                        Owned<widorderList> list);

Vector<uint16_t> widorderMapWords(const widorderParser& parser, std::span<const uint16_t> words);

// The same segments and total score, with the ids and their texts in place of the words.
Owned<seglist> widorderMapSeglist(const widorderParser& parser, const seglist& words);

}  // namespace vrn
