#include "output_file.h"

#include <stdexcept>

namespace orrivox {

OutputFile openOutputFile(const char* name, bool isAudio, bool isLive) {
  OutputFile output{name, nullptr, nullptr};
  try {
    if (!isLive) output.beside = std::make_unique<vrn::ReplacedFile>(output.name);
  } catch (const std::runtime_error& error) {
    throw Failure{VRN_RC_STREAM_FAILED, error.what()};
  }
  const char* path = output.beside ? output.beside->path().c_str() : name;
  output.stream =
      retain(isAudio ? vrnStreamFromAudioFileName(path, "w", VRN_AUDIO_DEFAULT) : vrnStreamFromFileName(path, "w"));
  return output;
}

void closeOutput(OutputFile& output) {
  VrnStream stream = output.stream.get();
  VrnRC code = VRN_RC_OK;
  if (vrnStreamGetMeta(stream, VRN_META_OPEN_COUNT) == 0) code = vrnStreamOpen(stream);  // No output is an empty file.
  if (code == VRN_RC_OK && vrnStreamGetMeta(stream, VRN_META_IS_OPEN)) code = vrnStreamClose(stream);
  if (code != VRN_RC_OK) throw Failure{code, vrnStreamErrorDetail(stream)};
  try {
    if (output.beside) output.beside->commit();
  } catch (const std::runtime_error& error) {
    throw Failure{VRN_RC_STREAM_FAILED, error.what()};
  }
}

}  // namespace orrivox
