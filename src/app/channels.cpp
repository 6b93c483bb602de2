/*
 * Connects the model's channels to files, standard input or the capture device. Both functions
 * first probe the session by setting a null stream on a channel and reading the result, then
 * attach at most one real stream each. Input failures stay kept in the session, whereas
 * attachOutput throws them.
 */
#include "channels.h"

#include <string_view>

namespace orrivox {
namespace {

constexpr const char* kAudioInput = "->audio-pcm";
constexpr const char* kFeatureInput = "->feature";
constexpr const char* kFeatureOutput = "<-feature";

VrnStream openAudio(const char* name) {
  if (std::string_view(name) == "-") return vrnStreamFromFILE(stdin, VRN_STREAM_READ);
  return vrnStreamFromAudioFileName(name, "r", VRN_AUDIO_DEFAULT);
}

VrnStream openFeatures(const char* name) { return vrnStreamFromFileName(name, "r"); }

// A balanced tree, so that a read goes only a few calls deep however many files there are.
VrnStream join(std::span<char*> names, VrnStream (*open)(const char* name)) {
  if (names.empty()) return vrnStreamFromString("");
  if (names.size() == 1) return open(names.front());
  // Five names split into 2 and 3, and the 3 into 1 and 2, so no file is more than three
  // concatenations deep. The halves may be opened in either order, but their argument positions
  // keep the files in the order given.
  const size_t half = names.size() / 2;
  return vrnStreamConcat(join(names.first(half), open), join(names.subspan(half), open));
}

// Any failure counts as absent, and the kept code is wiped, so check earlier errors before calling
// this.
bool hasInput(VrnSession session, const char* channel) {
  const bool found = vrnSetStream(session, channel, nullptr) == VRN_RC_OK;
  vrnClearError(session);
  return found;
}

bool hasOutput(VrnSession session, const char* channel) {
  // Only a missing channel means no; any other failure throws.
  vrnSetStream(session, channel, nullptr);
  if (forgive(session, VRN_RC_DESTINATION_CHANNEL_NOT_FOUND)) return false;
  check(session);
  return true;
}

}  // namespace

void attachInput(VrnSession session, const Options& options) {
  if (!hasInput(session, kAudioInput)) {
    // Without files this attaches an empty stream, never live audio.
    if (hasInput(session, kFeatureInput)) vrnSetStream(session, kFeatureInput, join(options.inputFiles, openFeatures));
  } else if (!options.inputFiles.empty()) {
    vrnSetStream(session, kAudioInput, join(options.inputFiles, openAudio));
  } else {
    if (options.verbosity > 0) print("Using live audio from default capture device. ^C to stop.\n");
    vrnSetStream(session, kAudioInput, vrnStreamFromAudioDevice(VRN_DEVICE_DEFAULT));
  }
}

OutputFile attachOutput(VrnSession session, const Options& options) {
  const bool hasAudio = hasOutput(session, kAudioOutput);
  const bool hasFeatures = hasOutput(session, kFeatureOutput);
  if (!hasAudio && !hasFeatures) return {};

  OutputFile output;
  if (!options.outputFile) {
    // A detector releases the onset of speech before it reports it, so a segment's audio must flow from the start.
    vrnSetInt(session, "pass-through", options.directory ? 1 : 0);
  } else if (hasAudio && hasFeatures) {
    throw Failure{VRN_RC_INVALID_ARGUMENT, "The task has both audio and feature output; -o cannot take both."};
  } else {
    // The caller keeps `output` through the run and closes it afterwards.
    output = openOutputFile(options.outputFile, hasAudio, isLive(options));
    vrnSetStream(session, hasAudio ? kAudioOutput : kFeatureOutput, output.stream.get());
  }
  check(session);
  return output;
}

}  // namespace orrivox
