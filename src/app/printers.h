// What the program prints of a model and of its events.
#pragma once

#include <optional>
#include <utility>

#include "options.h"
#include "output_file.h"
#include "vrn.h"

namespace orrivox {

// The operating points and the vocabulary, where the model has them and the verbosity asks. A failure stays kept.
void printModelChoices(VrnSession session, const Options& options);

// The file of the region of speech that -d saves now. Each new region finishes the one before it.
class SegmentFile {
 public:
  void start(VrnSession session, const Options& options);
  // Keeps what went wrong in a handler, which cannot throw it, and throws it once the model has run.
  void fail(Failure failure) { failure_ = std::move(failure); }
  void check() const;
  // Puts the last region's file in place.
  void finish();

 private:
  OutputFile file_;
  std::optional<Failure> failure_;
};

// To those events that the model has and the verbosity asks for; -d's regions go to `segment`, which must stay while
// the model runs.
void attachHandlers(VrnSession session, const Options& options, SegmentFile& segment);

}  // namespace orrivox
