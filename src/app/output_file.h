// A file that the model's output goes to: audio or features by -o, or a region of speech by -d.
#pragma once

#include <memory>
#include <string>

#include "client.h"
#include "options.h"
#include "replaced_file/replaced_file.h"

namespace orrivox {

// What is read from files is written beside the file's name, and takes that name only once it is whole, so that a run
// that fails or is stopped leaves the file that was there as it was. Live audio ends only when the program is stopped,
// and what it has recorded by then is the recording: that is written at the name itself.
struct OutputFile {
  std::string name;
  std::unique_ptr<vrn::ReplacedFile> beside;  // None where the stream writes at the name.
  Reference<VrnStream> stream;                // Null for no file.
};

// Without file names the input is live audio, or none at all.
inline bool isLive(const Options& options) { return options.inputFiles.empty(); }

// An audio file stream in mode "w" when `isAudio`, else a file stream. Throws Failure when no file can be made.
OutputFile openOutputFile(const char* name, bool isAudio, bool isLive);

// Only this tells that all of the output has reached its file, which then takes its name. Throws Failure.
void closeOutput(OutputFile& output);

}  // namespace orrivox
