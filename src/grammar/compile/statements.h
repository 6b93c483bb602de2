// Reads the statements of a grammar, one at a time, from the front of a text that is known to be UTF-8.
#pragma once

#include <optional>

#include "core/base/memory.h"
#include "core/base/status_or.h"
#include "speech/grammar_error.h"

namespace vrn {

// name = expression;
struct DefinitionStatement {
  String name;
  std::string_view expression;
  size_t length = 0;  // Of the statement, with its ';'.
};

// Whether the text has an '=' before its first ';', and that is not escaped.
bool startsWithDefinition(std::string_view text);

StatusOr<DefinitionStatement> utf8_getNextStatement(std::string_view text);

enum class AttributeKind : uint8_t { AcousticModel, Widorder, Garbage, Prior, DurW, Phonology };

enum class PhonologyMode : int16_t { Ignore = 0, Rewrite = 1, Optional = 3 };

// The words of a "widorder" statement.
struct widorderList {
  size_t wordCount() const { return wordOffset.size(); }
  std::string_view word(size_t index) const { return text.c_str() + wordOffset[index]; }

  Vector<int16_t> wordOffset;
  String text;  // The words, each terminated.
};

inline void widorderDestroy(Owned<widorderList>) {}

// keyword: item/item/... value;
struct AttributeStatement {
  AttributeKind kind = AttributeKind::AcousticModel;
  std::string_view instances;  // The items, with the '/' between them.
  int32_t number = 0;          // The value is one of these three.
  PhonologyMode mode = PhonologyMode::Ignore;
  widorderList words;
  size_t length = 0;  // Of the statement, with its ';'.
};

// The text must hold more than white space.
StatusOr<AttributeStatement> utf8_getNextAttribute(std::string_view text);

}  // namespace vrn
