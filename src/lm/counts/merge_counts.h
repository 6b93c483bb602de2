// Merging text count files into one: every count of an input is scaled by the input's factor, and the lines are
// grouped by order (all unigrams, then all bigrams, ...), each group in input and line order. Equal n-grams of
// different inputs stay separate lines; the readers add them up.
//
// With weights, the factor of an input is its weight; with normalising as well, the weights are scaled to sum 1 and
// each input is scaled so that its number of sentences (the count of its start token) matches the largest, and one
// line for the end token is added, which makes up the sentence ends of the inputs that do not count them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/base/memory.h"

namespace vrn {

// 0 on success, 1 on any failure, with its message. Order k >= 2 is gathered in a file named after the output with
// ".k" appended, which is left empty at the end. `startToken` null means "<s>".
int merge_count_files(std::span<const char* const> inputs, const char* output, std::span<const double> weights,
                      const char* startToken, uint8_t realCounts, uint16_t maxOrder, uint8_t normalise);

// The order of a count line (its tokens less one), with the n-gram's words joined by single blanks and the count. An
// order of 0 or above maxOrder comes with empty texts.
uint16_t split_count_line(const char* line, String* ngramText, String* countText, double* count, uint16_t maxOrder);

// The text without the bytes up to 0x20 at either end; nothing when nothing remains.
std::optional<String> trim_copy(const char* text);
bool has_prefix(const char* prefix, const char* text);
// The count of a line that begins with the token and has exactly one blank or tab after it; `blankRuns` is 0, 1 or 2
// for none, one and more.
double prefix_line_count(const char* line, const char* token, uint8_t* blankRuns);
// Makes up a count line of order 1 to 3 of "bla" words, with the count 1.
uint16_t fake_count_line(const char* ignored, String* ngramText, String* countText, double* count);

}  // namespace vrn
