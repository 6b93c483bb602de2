/*
 * Reads and writes a phone net as four records in one file: filter bank, feature context, net and
 * names, in that order. Loading checks the type of each record and the name set, while
 * requireFittingParts separately checks that the sizes of the parts agree. Every failure is thrown
 * as a std::runtime_error.
 */
#include "phones/phone_net.h"

#include <stdexcept>

#include "core/container/codec.h"
#include "core/records/dnn.h"
#include "core/records/fbank.h"
#include "core/records/feature_context.h"
#include "core/stream/file_streams.h"
#include "dsp/features/feature_context.h"
#include "nn/engine/dnn.h"
#include "replaced_file/replaced_file.h"
#include "speech/names.h"

namespace vrn::examples {
namespace {

RcPtr<ByteStream> openFile(const std::string& path, const char* mode) {
  RcPtr<ByteStream> file = streamFromFileName(path.c_str(), mode);
  if (streamOpen(*file) != StreamCode::Ok) throw std::runtime_error(streamErrorDetail(*file));
  return file;
}

template <typename Record>
RcPtr<CntrObj> readPart(ByteStream& file, const std::string& path) {
  // A record that cannot be read becomes null here, so it gives the same error as one of another
  // type.
  RcPtr<CntrObj> part = readObject(file).valueOr(nullptr);
  if (!part || !part->as<Record>()) throw std::runtime_error(path + " is not a phone net.");
  return part;
}

}  // namespace

void PhoneNet::requireFittingParts(const std::string& path) const {
  const PhoneNet& loaded = *this;
  const Owned<DnnNet> net = dnnInitC(*loaded.net->as<DnnC>());
  if (!net) throw std::runtime_error(path + " has a damaged net.");
  const FbankConstants& filterBank = *loaded.filterBank->as<FbankConstants>();
  const fcontextObC& definition = *loaded.context->as<fcontextObC>();
  const Owned<fcontextOb> context = fcontextCreate(definition, false);
  // Widened first, so that the sum is made in size_t; 5 frames before and 5 after give 11 with the
  // current one.
  const size_t frames = size_t{definition.leftContext} + 1 + definition.rightContext;
  // The null test must stay first, as the later ones dereference the context.
  if (!context || context->fault != ContextOpCode::Ok || fcontextGetFrameDim(*context) != filterBank.filterCount ||
      fcontextGetWindowFrames(*context) != frames) {
    throw std::runtime_error(path + " has a feature context that does not fit its filter bank.");
  }
  const size_t inputs = fcontextGetOutputSize(*context), states = loaded.names->as<Names>()->stateCount;
  if (net->inputCount() != inputs || dnnGetNumOutputs(*net) != states) {
    throw std::runtime_error(path + " has a net of " + std::to_string(net->inputCount()) + " inputs and " +
                             std::to_string(dnnGetNumOutputs(*net)) + " outputs, where its features give " +
                             std::to_string(inputs) + " and its names have " + std::to_string(states) + " states.");
  }
}

PhoneNet PhoneNet::load(const std::string& path) {
  const RcPtr<ByteStream> file = openFile(path, "r");
  // Braces evaluate their items from left to right, which makes the reads follow the order in
  // which save writes the records.
  PhoneNet loaded{readPart<FbankConstants>(*file, path), readPart<fcontextObC>(*file, path),
                  readPart<DnnC>(*file, path), readPart<Names>(*file, path)};
  const Names& names = *loaded.names->as<Names>();
  // The silence phone is an index, so with 40 phones it may be 0 to 39.
  if (!namesIsValid(names) || names.silencePhone >= names.phoneCount) {
    throw std::runtime_error(path + " has a damaged name set.");
  }
  return loaded;
}

void PhoneNet::save(const std::string& path) const {
  ReplacedFile replaced(path);
  const RcPtr<ByteStream> file = openFile(replaced.path(), "w");
  for (const RcPtr<CntrObj>& part : {filterBank, context, net, names}) {
    if (const Status written = writeObject(*part, *file); !written.ok()) {
      throw std::runtime_error(std::string(written.message()));
    }
  }
  // Closing can still report a failed write, so it comes before the commit; an exception up to
  // here leaves commit uncalled.
  if (streamClose(*file) != StreamCode::Ok) throw std::runtime_error(streamErrorDetail(*file));
  replaced.commit();
}

}  // namespace vrn::examples
