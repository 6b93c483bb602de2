// The texts below are verbatim: scripts that watch a training run match them as they stand, spelling included, so they
// are never corrected or reworded. The PCA's go to standard output, the rest to standard error.
#include "nn/train/messages.h"

#include <cinttypes>

#include "core/base/console.h"

namespace vrn::train_messages {
namespace {

constexpr Console kErr = Console::Err;
constexpr Console kOut = Console::Out;

}  // namespace

// Takes finished text with its own line ends, such as the header that the evaluation puts
// together.
void report(std::string_view text) { consoleWrite(kErr, text); }

// clang-format off
void noTargetValues() { consoleWrite(kErr, "No target values supplied as needed for linear training\n"); }
void noClassValues() { consoleWrite(kErr, "No class values supplied as needed for classifier training\n"); }
void nonFiniteFeature(bool isValidation, size_t index, size_t sample) { consolePrint(kErr, "Feature value %zu (sample %zu) of the %s set is not a finite number\n", index, sample, isValidation ? "cross validation" : "training"); }
void noEpochKept() { consoleWrite(kErr, "Every epoch diverged: the net is unchanged\n"); }
void noRateSearchWithoutAveraging() { consoleWrite(kErr, "no learning of learning....\n"); }
// `around` picks both the wording and the method, so the two always go together.
void searchingForRate(bool around, double rate) { consolePrint(kErr, "Searching for a learning rate %s %g (%s method)\n", around ? "around" : "starting at", rate, around ? "best in range" : "best maximum"); }
// The carriage return puts this over the progress line that was left open. The percentages here
// and below are printed as given: 97.5 appears as 97.50%, not 0.975.
void epochResult(int epoch, double meanError, double error, double correctPercent, double validationError, double rate) { consolePrint(kErr, "\r%3i %.5f %.0f %.2f%% %.5f %g\n", epoch, meanError, error, correctPercent, validationError, rate); }
// Opens a line that rateTrialProgress and rateTrialOutcome go on with, so it has no line end. Its
// 0.00% is fixed text, not an argument. The nabla is not ASCII, so the file's encoding is part of
// the output.
void rateTrialStart(int trial, double meanError, double trialError, double rate) { consolePrint(kErr, "\rL-LR %2i %8.5f %8.5f m∇= 0.00%% lrate=%g ", trial, meanError, trialError, rate); }
// Has neither a carriage return nor a line end, and so lands right behind what is already on the
// line: 12.5 and 3 add "12.50% 3" and blanks.
void rateTrialProgress(double percent, int repetitions) { consolePrint(kErr, "%5.2f%% %i     ", percent, repetitions); }
// Ends the trial's line. A null note prints blanks in place of the arrow and the text, so null
// never reaches the format.
void rateTrialOutcome(const char* note) { consolePrint(kErr, "%s%s          \n", note ? "<-- " : "", note ? note : "           "); }
void usingRate(double rate) { consolePrint(kErr, "Using a learning rate of %f\n", rate); }
// Returns to the start of the line and leaves it open, so that the next such call writes over it.
void sampleProgress(double percent) { consolePrint(kErr, "\r%.02f%%", percent); }
void trainingProgress(double percent, double meanError) { consolePrint(kErr, "\r%.02f%% %.5f", percent, meanError); }
// The share of correct answers stands before the mean error here, so the second number is not the
// one that trainingProgress shows.
void validationProgress(double percent, double correctPercent, double meanError) { consolePrint(kErr, "\r%.02f%% %.2f%% %.5f", percent, correctPercent, meanError); }
// The prefix is joined on directly, so it must bring its own separator: an empty one and 100 give
// "Check 100".
void check(const char* prefix, int number) { consolePrint(kErr, "%sCheck %i\n", prefix, number); }
void deviceError(unsigned device) { consolePrint(kErr, "We have an error on device %u\n", device); }
void signalingError() { consoleWrite(kErr, "Fatal signaling error\n"); }
void threadFailure() { consoleWrite(kErr, "thread failure\n"); }
void usingThreads(int threads) { consolePrint(kErr, "Using %i CPU threads\n", threads); }
// The code is hexadecimal and the thread and point are decimal: code 31 shows as 0x1f.
void threadFatal(unsigned errorCode, unsigned thread, int point) { consolePrint(kErr, "Fatal error 0x%0x in thread %u (%i)\n", errorCode, thread, point); }
void communicationError() { consoleWrite(kErr, "Fatal thread communication error\n"); }
// The 100.00% is fixed text, for use once the work is complete. PRIu64 is needed because the type
// behind uint64_t differs between platforms.
void threadTotal(uint64_t total) { consolePrint(kErr, "\rCPU threads: 100.00%% %" PRIu64 "\n", total); }
void protocolError(unsigned thread, int point, int failure) { consolePrint(kErr, "Protocol error in thread %u at %i (%i)\n", thread, point, failure); }
void unexpectedStatus(unsigned thread, unsigned status, const char* expected) { consolePrint(kErr, "T[%u] got unexpected status of %u, when waiting on %s\n", thread, status, expected); }
// Starts with a line feed, not a carriage return, so an open progress line stays readable above
// it. A code of 0 shows as 0x0.
void threadCheckOut(unsigned thread, unsigned errorCode) { consolePrint(kErr, "\nTread %u checking out err=0x%0x\n", thread, errorCode); }
void pcaRotations(int rotations) { consolePrint(kOut, "\r required %i rotations\n", rotations); }
void pcaEigenvalue(size_t index, double value, double percent) { consolePrint(kOut, "\r Eigen value %3zu = %g %.4f%%\n", index, value, percent); }
void pcaHeader(size_t samples, size_t dim, bool hasContext, size_t pcaDim) { consolePrint(kOut, "Parallel PCA Estimation\n Data - features: %zu samples of size: %zu\n %s context object\n PCA dimension %zu\n", samples, dim, hasContext ? "Has" : "No", pcaDim); }
// clang-format on

}  // namespace vrn::train_messages
