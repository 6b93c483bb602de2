// What the two ways of making states unique have in common. Not for use outside them.
#pragma once

#include "search/remap/unique_states.h"

namespace vrn {

// Copies of a search and its name set, and the plan by which they are changed.
class Remapping {
 public:
  // Prints the complaint about a missing argument, and returns its code.
  static int checkArguments(const RemapInput& in, const RemapOutput& out, bool hasNet, bool hasNetOutput);

  // Both inputs are present. The plan starts with every state unmapped.
  explicit Remapping(const RemapInput& in);

  // False if the inputs could not be copied, or the name set is damaged.
  bool isSound() const { return search_ && names_ && namesIsValid(*names_); }

  // Nothing for a state without a model record.
  std::optional<uint16_t> oldOutput(uint32_t state) const;
  bool isRegular(uint16_t output) const { return output < regularCount_; }
  bool isTaken(uint16_t output) const { return taken_[output]; }

  // ---- The plan.

  void keepAllOutputs();
  void keepOutput(uint32_t state);
  void giveNewOutput(uint32_t state);
  void markSpecial(uint32_t state) { modelMap_[state] = kSpecialState; }

  // The old output of each new one.
  std::span<const uint16_t> duplicates() const { return duplicates_; }
  std::span<const int32_t> modelMap() const { return modelMap_; }

  // Puts the outputs to which special states move in place of their mark.
  void resolveSpecialStates();

  // ---- Carrying it out, in this order. False if a count would not fit.

  bool growNames();
  bool growSearch();
  void handOut(const RemapOutput& out);

  searchfC& search() { return *search_; }
  Names& names() { return *names_; }

  // Prints only at RemapInput::kDiagnosticVerbosity.
  [[gnu::format(printf, 2, 3)]] void trace(const char* pattern, ...) const;

 private:
  int32_t newOutput(uint32_t state) const;
  void traceCounts(const char* age) const;
  void moveSpecialStates(size_t phone);
  void insertStateNames();

  bool verbose_;
  uint16_t regularCount_;  // Before the change.
  RecordPtr<searchfC> search_;
  RecordPtr<Names> names_;
  Vector<int32_t> modelMap_;
  Vector<uint16_t> duplicates_;
  Vector<bool> taken_;  // By output.
};

}  // namespace vrn
