#include "lm/models/lm_write.h"

#include "core/base/console.h"
#include "core/stream/file_streams.h"
#include "lm/katz/katz_writer.h"
#include "lm/models/kn_lm.h"

namespace vrn {

void zarn_lm_write(void* trainer, const char* path, uint8_t type, zarn_lm_error* err) {
  zarn_lm_error_clear(err);
  if (type != kKneserNeyModel && type != kKatzModel) {
    lmErrorSet(err, lmFailure(kLmUnknownModelType));
    return;
  }
  RcPtr<ByteStream> stream;
  if (path) {
    stream = streamFromFileName(path, "w");
    if (!stream || streamOpen(*stream) != StreamCode::Ok) {
      consolePrint(Console::Err, "Could not create: %s\n", path);
      lmErrorSet(err, lmFailure(kLmCannotWrite));
      return;
    }
  }
  if (type == kKneserNeyModel)
    zarn_kn_lm_write(static_cast<zarn_kn_lm*>(trainer), stream.get(), err);
  else
    discount_backoff_katz_32(static_cast<katzTrainer*>(trainer), stream.get(), err);
  if (!stream) return;
  const bool written = streamOk(*stream);
  const bool closed = streamClose(*stream) == StreamCode::Ok;
  // A model that failed keeps its own code; one that could not reach the file says so.
  if ((!written || !closed) && (!err || err->code == kLmOk)) {
    consolePrint(Console::Err, "Could not write: %s\n", path);
    lmErrorSet(err, lmFailure(kLmCannotWrite));
  }
}

}  // namespace vrn
