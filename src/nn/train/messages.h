// The messages that training prints on standard error, one function each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vrn::train_messages {

// A text that the trainer has put together, such as its report of the settings.
void report(std::string_view text);

void noTargetValues();
void noClassValues();
// Gets only the place of the value, not the value itself; the flag tells which of the two sets
// that place belongs to.
void nonFiniteFeature(bool isValidation, size_t index, size_t sample);
void noEpochKept();
void noRateSearchWithoutAveraging();
void searchingForRate(bool around, double rate);
// Means and percentages arrive worked out, here and in the progress messages below, so the
// division, and the case of no samples at all, is the caller's.
void epochResult(int epoch, double meanError, double error, double correctPercent, double validationError, double rate);
void rateTrialStart(int trial, double meanError, double trialError, double rate);
void rateTrialProgress(double percent, int repetitions);
// The note comes without a length, unlike the text of report, so it has to end in a null
// character.
void rateTrialOutcome(const char* note);
void usingRate(double rate);
void sampleProgress(double percent);
void trainingProgress(double percent, double meanError);
void validationProgress(double percent, double correctPercent, double meanError);
void check(const char* prefix, int number);
void deviceError(unsigned device);
void signalingError();
void threadFailure();
void usingThreads(int threads);
void threadFatal(unsigned errorCode, unsigned thread, int point);
void communicationError();
void threadTotal(uint64_t total);
void protocolError(unsigned thread, int point, int failure);
// The status found is a number but the expected one is text, which leaves room for naming more
// than one.
void unexpectedStatus(unsigned thread, unsigned status, const char* expected);
void threadCheckOut(unsigned thread, unsigned errorCode);
void pcaRotations(int rotations);
void pcaEigenvalue(size_t index, double value, double percent);
void pcaHeader(size_t samples, size_t dim, bool hasContext, size_t pcaDim);

}  // namespace vrn::train_messages
