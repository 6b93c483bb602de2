#include "phones/phone_net.h"

#include <stdexcept>

#include "core/container/codec.h"
#include "core/records/dnn.h"
#include "core/records/fbank.h"
#include "core/records/feature_context.h"
#include "core/stream/file_streams.h"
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
  RcPtr<CntrObj> part = readObject(file).valueOr(nullptr);
  if (!part || !part->as<Record>()) throw std::runtime_error(path + " is not a phone net.");
  return part;
}

}  // namespace

PhoneNet PhoneNet::load(const std::string& path) {
  const RcPtr<ByteStream> file = openFile(path, "r");
  PhoneNet loaded{readPart<FbankConstants>(*file, path), readPart<fcontextObC>(*file, path),
                  readPart<DnnC>(*file, path), readPart<Names>(*file, path)};
  const Names& names = *loaded.names->as<Names>();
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
  if (streamClose(*file) != StreamCode::Ok) throw std::runtime_error(streamErrorDetail(*file));
  replaced.commit();
}

}  // namespace vrn::examples
