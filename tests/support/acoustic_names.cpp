/*
 * Builds Names records by hand for tests, phone by phone and state by state. Both builders put the
 * silence phone at index 0, so the caller's phone k gets index k + 1. Both name their states
 * through addState, so the order of those calls fixes the state numbers that midState and the
 * context tables refer to.
 */
#include "support/acoustic_names.h"

#include "core/base/format.h"

namespace vrn::test {
namespace {

uint16_t addState(Names& names, const std::string& name) {
  // Taken before the array grows, because resizeArray advances this count; the old count is the
  // number of the new state.
  const uint16_t state = names.stateNameCount;
  resizeArray(names.stateNameOffset, names.stateNameCount, state + 1).back() =
      appendToPool(names.statePool, names.statePoolSize, name);
  return state;
}

void addCategories(Names& names, const std::vector<std::pair<std::string, uint16_t>>& categories) {
  allocateArray(names.temps, names.tempCount, categories.size());
  for (size_t k = 0; k < categories.size(); ++k) {
    names.temps[k] = {.nameOffset = appendToPool(names.phonePool, names.phonePoolSize, categories[k].first),
                      .basePhone = categories[k].second,
                      .minDur = 20,
                      .maxDur = 200};
  }
}

}  // namespace

RecordPtr<Names> makeUnitNames(const std::vector<UnitPhone>& phones,
                               const std::vector<std::pair<std::string, uint16_t>>& categories) {
  std::vector<UnitPhone> all{{std::string(kSilencePhoneName)}};
  all.insert(all.end(), phones.begin(), phones.end());
  RecordPtr<Names> names = newRecord<Names>();
  allocateArray(names->phones, names->phoneCount, all.size());
  for (uint16_t i = 0; i < all.size(); ++i) {
    const UnitPhone& phone = all[i];
    if (phone.left) addState(*names, phone.name + "-L");
    // With the default units, silence and one phone "a" give .pau-L 0, .pau 1, .pau-R 2, a-L 3, a
    // 4 and a-R 5, so the two midStates are 1 and 4. Without its left unit, "a" would be 3.
    const uint16_t middle = addState(*names, phone.name);
    if (phone.right) addState(*names, phone.name + "-R");
    names->phones[i] = {.midState = middle, .minDur = 20, .maxDur = 200};
    namesSetPhoneName(*names, i, phone.name);
  }
  addCategories(*names, categories);
  names->stateCount = names->stateNameCount;
  return names;
}

RecordPtr<Names> makeTriphoneNames(const std::vector<std::string>& phones, uint16_t states) {
  std::vector<std::string> all{std::string(kSilencePhoneName)};
  all.insert(all.end(), phones.begin(), phones.end());
  const auto p = static_cast<uint32_t>(all.size());
  RecordPtr<Names> names = newRecord<Names>();
  allocateArray(names->phones, names->phoneCount, p);
  for (uint32_t c = 0; c < p; ++c) {
    Triphone& phone = names->phones[c];
    phone = {.midState = kNoState, .minDur = 20, .maxDur = 200, .ctxStateCount = states};
    namesSetPhoneName(*names, static_cast<uint16_t>(c), all[c]);
    const std::span<uint16_t> table = allocateArray(phone.ctxStates, phone.ctxCount, uint64_t{states} * p * p);
    for (uint32_t s = 0; s < states; ++s) {
      for (uint32_t l = 0; l < p; ++l) {
        for (uint32_t r = 0; r < p; ++r) {
          const uint32_t unit = triphoneUnit(p, states, c, l, r, s);
          // The table belongs to one phone, so its index leaves out c: with p = 3 and states = 2,
          // entry s = 1, l = 2, r = 0 is 15, and for c = 1 it holds unit 33. The loops must nest
          // as c, s, l, r, or addState would give the name to another number than this unit. Units
          // are stored in 16 bits, so states * p * p * p has to fit them.
          table[(s * p + l) * p + r] = static_cast<uint16_t>(unit);
          addState(*names, std::string(format("%s-%s+%s.%u", all[l].c_str(), all[c].c_str(), all[r].c_str(), s)));
        }
      }
    }
  }
  names->stateCount = names->stateNameCount;
  return names;
}

}  // namespace vrn::test
