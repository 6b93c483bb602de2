// Which phone of a name set a group of search states realises. The model must be valid.
#pragma once

#include "speech/names.h"
#include "speech/search_model.h"

namespace vrn {

inline constexpr uint16_t kNoPhone = 0xFFFF;

// The low 16 bits of the markup offset of the first phone label that the state ends; kNoPhone if it ends none.
uint16_t searchfCStatePhoneLabel(const searchfC& model, uint32_t state);

// The phones that use a regular state or one of its extra states, once for each part in which they do.
Vector<uint16_t> namesPhonesWithState(const Names& names, uint16_t state);

enum class PhoneCode : uint16_t {
  Ok = 0,
  StateNotInPhone = 65435,
  StateInNoPhone = 65436,
};

struct PhoneInstance {
  PhoneCode code = PhoneCode::Ok;  // A failure is printed on standard output.
  uint16_t phone = kNoPhone;
  Vector<uint32_t> states;  // The one that ends the phone first.
};

// The phone that a state ends, with the states back to the end of the phone before. kNoPhone if it ends none.
PhoneInstance searchfCPhoneOfState(const searchfC& model, const Names& names, uint32_t state);

// The first place of `key`, or -1.
int findIndexI32(std::span<const int32_t> values, int32_t key);

}  // namespace vrn
