// The texts below are verbatim: what reads them matches them as they stand, so they are never corrected or reworded.
#include "speech/messages.h"

#include "core/base/arithmetic.h"
#include "core/base/console.h"

namespace vrn::speech_messages {
namespace {

constexpr Console kOut = Console::Out;

int lengthOf(std::string_view text) { return saturate32(text.size()); }

}  // namespace

// clang-format off
void mappedPhoneMissing(std::string_view phone) { consolePrint(kOut, "Error: can't find mapped phone '%.*s' in combinedNames\n", lengthOf(phone), phone.data()); }
void basePhoneMissing(std::string_view phone, std::string_view base) { consolePrint(kOut, "Error: can't find phone '%.*s' mapped to '%.*s' in combinedNames\n", lengthOf(phone), phone.data(), lengthOf(base), base.data()); }
void statesCannotGoBack() { consolePrint(kOut, "Error: conversion from new states to old states is not yet implemented."); }
// clang-format on

}  // namespace vrn::speech_messages
