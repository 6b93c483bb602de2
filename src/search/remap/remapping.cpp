/*
 * Changes private copies of a search and its name set so that chosen states get outputs of their
 * own. A caller first fills the plan, which has one modelMap_ entry per state: the old output, a
 * new one numbered from regularCount_ on, or a mark for a special state. Special outputs lie
 * behind the regular ones, so they move up by the number of duplicates_. growNames, growSearch and
 * handOut then carry the plan out, which must be complete before the first of them runs.
 */
#include "search/remap/remapping.h"
#include "search/remap/messages.h"

#include <cinttypes>
#include <cstdarg>

namespace vrn {

int Remapping::checkArguments(const RemapInput& in, const RemapOutput& out, bool hasNet, bool hasNetOutput) {
  if (!in.search || !in.names || !hasNet) {
    remap_messages::inputMissing();
    return kRemapMissingInput;
  }
  if (!out.search || !out.names || !hasNetOutput) {
    remap_messages::outputMissing();
    return kRemapMissingOutput;
  }
  return kRemapOk;
}

// A failed copy of the search gives an empty map, so isSound() has to be asked before the plan is
// filled. taken_ has 65536 flags, one for each value of a 16-bit output.
Remapping::Remapping(const RemapInput& in)
    : verbose_(in.verbosity >= RemapInput::kDiagnosticVerbosity),
      regularCount_(in.names->stateCount),
      search_(searchfCDup(*in.search)),
      names_(namesClone(in.names)),
      modelMap_(search_ ? search_->stateCount : 0, kUnmappedState),
      taken_(UINT16_MAX + 1) {
  trace("ORIGINAL MODEL CENTER STATES:\n");
  const std::span phones = phonesOf(*in.names);
  for (size_t phone = 0; phone < phones.size(); ++phone) {
    trace("center[%s] = %d\n", namesPhoneName(*in.names, phone).data(), phones[phone].midState);
  }
}

void Remapping::trace(const char* pattern, ...) const {
  if (!verbose_) return;
  va_list arguments;
  va_start(arguments, pattern);
  remap_messages::trace(pattern, arguments);
  va_end(arguments);
}

std::optional<uint16_t> Remapping::oldOutput(uint32_t state) const {
  if (search_->stateModel[state] >= search_->modelCount) return std::nullopt;
  return modelOfState(*search_, state).output;
}

void Remapping::keepAllOutputs() {
  for (uint32_t state = 0; state < modelMap_.size(); ++state) {
    if (oldOutput(state)) keepOutput(state);
  }
}

void Remapping::keepOutput(uint32_t state) {
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a state with a model is kept, moved or marked special.
  modelMap_[state] = *oldOutput(state);
  taken_[modelMap_[state]] = true;
}

void Remapping::giveNewOutput(uint32_t state) {
  // The number and the position in duplicates_ keep in step: with 100 regular outputs and two
  // duplicates so far, the state gets 102 and its old output becomes duplicates_[2].
  modelMap_[state] = static_cast<int32_t>(regularCount_ + duplicates_.size());
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a state with a model is kept, moved or marked special.
  duplicates_.push_back(*oldOutput(state));
}

// The shift needs the final count of duplicates, so the plan holds only a mark until then: with
// three duplicates, special output 105 becomes 108.
int32_t Remapping::newOutput(uint32_t state) const {
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a state with a model is kept, moved or marked special.
  return modelMap_[state] == kSpecialState ? static_cast<int32_t>(*oldOutput(state) + duplicates_.size())
                                           : modelMap_[state];
}

// Must run before growSearch: after it, oldOutput reads the moved records and the shift would be
// added twice.
void Remapping::resolveSpecialStates() {
  for (uint32_t state = 0; state < modelMap_.size(); ++state) modelMap_[state] = newOutput(state);
}

void Remapping::traceCounts(const char* age) const {
  trace("%s Names: S = %d, A = %d, T = %d, E = %d\n", age, names_->stateNameCount, names_->stateCount,
        names_->extraStateCount, names_->extraOutputCount);
}

void Remapping::moveSpecialStates(size_t index) {
  const auto added = static_cast<uint16_t>(duplicates_.size());
  const auto move = [&](uint16_t* states, size_t count, const char* part) {
    for (uint16_t& state : std::span(states, count)) {
      // With 100 regular outputs, 104 names and 3 duplicates, 102 becomes 105, while 99 and 104
      // stay.
      if (isRegular(state) || state >= names_->stateNameCount) continue;
      trace("moving phone %zu = %s %s from %d by %d\n", index, namesPhoneName(*names_, index).data(), part, state,
            added);
      state += added;
    }
  };
  Triphone& phone = names_->phones[index];
  move(phone.beginStates, phone.nBegin, "L state");
  move(&phone.midState, 1, "center state");
  move(phone.endStates, phone.nEnd, "R state");
  move(phone.ctxStates, phone.ctxCount, "state");
}

// The new names go between the regular and the special ones, in the pool as in the list.
void Remapping::insertStateNames() {
  Names& names = *names_;
  const bool hasSpecial = names.stateNameCount > regularCount_;
  const uint32_t cut = hasSpecial ? names.stateNameOffset[regularCount_] : names.statePoolSize;
  if (hasSpecial)
    trace("first non-real state: '%s' at %" PRIu32 "\n", namesStateName(names, regularCount_).data(), cut);
  trace("nonrealstatenamesLen : %" PRIu32 "\n", names.statePoolSize - cut);

  String added;
  Vector<uint32_t> addedOffsets;
  for (const uint16_t original : duplicates_) {
    const String name = namesNameOfCopy(namesStateName(names, original), regularCount_ + addedOffsets.size());
    trace("creating name '%s' based on state idx %d\n", name.c_str(), original);
    addedOffsets.push_back(static_cast<uint32_t>(cut + added.size()));
    added.append(name).push_back('\0');
  }

  Vector<uint32_t> offsets(names.stateNameOffset, names.stateNameOffset + names.stateNameCount);
  // The test is on the offset, not the index, so whatever lies at or behind the cut moves with its
  // text: with 20 bytes added at cut 400, 400 becomes 420 and 396 stays.
  for (uint32_t& offset : offsets) offset += offset >= cut ? added.size() : 0;
  offsets.insert(offsets.begin() + regularCount_, addedOffsets.begin(), addedOffsets.end());
  String pool(names.statePool, names.statePool + names.statePoolSize);
  pool.insert(cut, added);

  setArray(names.stateNameOffset, names.stateNameCount, offsets);
  setArray(names.statePool, names.statePoolSize, pool);
}

bool Remapping::growNames() {
  // Checked before anything changes, so the 16-bit additions in moveSpecialStates can't wrap:
  // 65000 names and 600 duplicates make 65600, over the limit of 65535.
  const size_t outputs = std::max<size_t>(names_->stateNameCount, regularCount_ + names_->extraOutputCount);
  if (outputs + duplicates_.size() > UINT16_MAX) return false;

  traceCounts("Old");
  // moveSpecialStates compares with the old number of names, so it runs before insertStateNames.
  for (size_t phone = 0; phone < names_->phoneCount; ++phone) moveSpecialStates(phone);
  insertStateNames();
  names_->stateCount += duplicates_.size();
  traceCounts("New");

  trace("non real states: %d\nNew Names:\n", names_->stateNameCount - names_->stateCount);
  for (int state = 0; state < names_->stateNameCount; ++state) {
    trace("\t%d : %s\n", state, namesStateName(*names_, state).data());
  }
  return true;
}

bool Remapping::growSearch() {
  searchfC& search = *search_;
  Vector<StateModel> models(search.models, search.models + search.modelCount);
  for (uint32_t state = 0; state < search.stateCount; ++state) {
    const int32_t output = newOutput(state);
    if (output == kUnmappedState || output == oldOutput(state)) continue;
    if (output > UINT16_MAX || models.size() == UINT16_MAX) return false;

    // Other states may share the old record, so this one gets a changed copy at the end of the
    // list. Its new index has no record in search.models until setArray runs below, so the state
    // must not be looked up again before then.
    StateModel moved = modelOfState(search, state);
    trace("state needs mapping: %" PRIu32 ", modelIdx: %d, model: %d -> %d\n", state, search.stateModel[state],
          moved.output, output);
    moved.output = static_cast<uint16_t>(output);
    search.stateModel[state] = static_cast<uint16_t>(models.size());
    models.push_back(moved);
  }

  // growNames has already added the duplicates to stateCount. The checksum covers the names as
  // they are now, so they must not change afterwards.
  search.outputCount = names_->stateCount + names_->extraOutputCount;
  if (search.netCount != 0) search.namesCrcs[0] = namesCrc(*names_);
  setArray(search.models, search.modelCount, models);
  searchfCAssignSvOutputs(search);

  trace("duplicating nodes: ");
  for (const uint16_t output : duplicates_) trace("%d ", output);
  trace("\n");
  return true;
}

void Remapping::handOut(const RemapOutput& out) {
  *out.search = std::move(search_);
  *out.names = std::move(names_);
  if (out.modelMap) *out.modelMap = std::move(modelMap_);
}

}  // namespace vrn
