// orrivox: runs a task model on audio files or live audio, and prints what it finds. It uses nothing but vrn.h.
#include "channels.h"
#include "client.h"
#include "options.h"
#include "printers.h"

namespace orrivox {
namespace {

// Usage errors carry no VrnRC, so they need a status of their own.
constexpr int kUsageStatus = 199;

// The literals join into one string, so each entry but the last needs its closing semicolon.
constexpr const char* kAcceptedTasks =
    "phrasespot ~0.5.0 || 1.0.0;"
    "phrasespot-vad ~0.5.0 || 1.0.0;"
    "lvcsr 1.0.0;"
    "vad 1.0.0;"
    "feature 1.0.0;"
    "feature-phrasespot 1.0.0;"
    "feature-lvcsr 1.0.0;"
    "feature-vad 1.0.0";

Reference<VrnSession> newSession() {
  VrnSession made = nullptr;
  const VrnRC code = vrnNew(&made, VRN_VERSION);
  // Owned before check, so that a throw there still releases the session. Without a session there
  // is no kept message, hence the text for the bare code.
  Reference<VrnSession> session(made);
  if (!session) throw Failure{code, vrnResultCodeText(code)};
  check(made);
  return session;
}

void printLoad(VrnSession session) {
  const double seconds = readNumber(session, "profile:real-time", 0.0);
  const double samples = readNumber(session, "sample-count", 0.0);
  const int rate = readNumber(session, "samples-per-second", 0);
  check(session);
  // Processing time over audio time: 2 seconds spent on 160000 samples at 16000 per second is 2 /
  // 10, or 20.00%. No samples gives 0 instead of a division by zero.
  print("CPU required for real-time recognition: %.2f%%\n", samples > 0 ? seconds / samples * rate * 100 : 0);
}

void evaluate(VrnSession session, std::span<char*> arguments) {
  const Options options = applyOptions(session, arguments);
  if (vrnRequire(session, "task-type-and-version-list", kAcceptedTasks) == VRN_RC_NO_MODEL) throw UsageError{};
  check(session);
  if (options.directory && options.outputFile) {
    throw Failure{VRN_RC_INVALID_ARGUMENT, "The -d and -o options are multually exclusive.\n"};
  }

  attachInput(session, options);
  printModelChoices(session, options);
  OutputFile output = attachOutput(session, options);
  SegmentFile segment;
  attachHandlers(session, options, segment);
  vrnRun(session);
  segment.check();
  // Running out of input is a normal end, so its code is cleared before check; any other code
  // throws and skips the closing steps below.
  forgive(session, VRN_RC_END_OF_STREAM);
  check(session);

  if (output.stream) closeOutput(output);
  segment.finish();
  if (options.profiling == 1) printLoad(session);
  if (options.profiling > 1) vrnProfile(session, vrnStreamFromFILE(stdout, VRN_STREAM_WRITE));
  check(session);
  if (output.stream && options.verbosity > 0) print("VAD audio saved to \"%s\".\n", options.outputFile);
  // print ignores write errors, so a full disk, say, would otherwise still end with a success
  // status.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw Failure{VRN_RC_STREAM_FAILED, "Could not write to standard output."};
  }
}

int report(VrnRC code, const char* message) {
  std::fprintf(stderr, "ERROR: %s\n", message);
  return static_cast<int>(code);
}

int run(std::span<char*> arguments) {
  try {
    if (arguments.size() < 2) throw UsageError{};
    // The temporary session lasts until evaluate returns or throws, and is released before a
    // handler runs.
    evaluate(newSession().get(), arguments);
    return VRN_RC_OK;
  } catch (const UsageError&) {
    // argc may be zero, and front() needs an element.
    printUsage(arguments.empty() ? "orrivox" : arguments.front());
    return kUsageStatus;
  } catch (const Failure& failure) {
    return report(failure.code, failure.message.c_str());
  } catch (const std::bad_alloc&) {
    return report(VRN_RC_NO_MEMORY, vrnResultCodeText(VRN_RC_NO_MEMORY));
  }
}

}  // namespace
}  // namespace orrivox

int main(int argc, char** argv) {
  const int status = orrivox::run({argv, static_cast<size_t>(argc)});
  // Runs after every outcome that run() turns into a status, when the session is already released.
  vrnTearDown();
  return status;
}
