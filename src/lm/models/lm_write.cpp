/*
 * Computes a Kneser-Ney or Katz model from its trainer and prints it to a file if a path is given.
 * Both entry points share one worker run inside lmGuarded; the record form clears the record, then
 * keeps the returned status in it.
 */
#include "lm/models/lm_write.h"

#include "core/base/console.h"
#include "core/stream/file_streams.h"
#include "lm/katz/katz_writer.h"
#include "lm/models/kn_lm.h"

namespace vrn {

namespace {

Status writeModel(void* trainer, const char* path, uint8_t type) {
  // Checked before the file is opened: mode "w" empties an existing file, so an unknown type must
  // return first.
  if (type != kKneserNeyModel && type != kKatzModel) return lmFailure(kLmUnknownModelType);
  RcPtr<ByteStream> stream;
  if (path) {
    stream = streamFromFileName(path, "w");
    if (!stream || streamOpen(*stream) != StreamCode::Ok) {
      consolePrint(Console::Err, "Could not create: %s\n", path);
      return lmFailure(kLmCannotWrite);
    }
  }
  Status built = type == kKneserNeyModel ? computeKnLm(static_cast<zarn_kn_lm*>(trainer), stream.get())
                                         : discountKatz(static_cast<katzTrainer*>(trainer), stream.get());
  if (!stream) return built;
  // Asked before the close, and kept apart from it so that the stream is closed even after a
  // failed write.
  const bool written = streamOk(*stream);
  const bool closed = streamClose(*stream) == StreamCode::Ok;
  // A model that failed keeps its own code; one that could not reach the file says so.
  if ((!written || !closed) && (built.ok() || built.detail() == kLmOk)) {
    consolePrint(Console::Err, "Could not write: %s\n", path);
    return lmFailure(kLmCannotWrite);
  }
  return built;
}

}  // namespace

Status writeLm(void* trainer, const char* path, uint8_t type) {
  return lmGuarded([&] { return writeModel(trainer, path, type); });
}

void zarn_lm_write(void* trainer, const char* path, uint8_t type, zarn_lm_error* err) {
  zarn_lm_error_clear(err);
  lmErrorKeep(err, writeLm(trainer, path, type));
}

}  // namespace vrn
