#include "core/container/code_model.h"

#include "core/container/codec.h"
#include "core/container/keyed_values.h"
#include "core/platform/concurrency.h"
#include "core/stream/composite_streams.h"
#include "core/stream/memory_streams.h"
#include "core/stream/stream_kind.h"

namespace vrn {
namespace {

// The stream of a module-version record. All that exist form a list, which vouches for their addresses.
class CodeHeader {
 public:
  static constexpr const char* kName = "code model header";

  explicit CodeHeader(const CodeObject* table) : table_(table) {
    const int64_t address[] = {static_cast<int64_t>(reinterpret_cast<uintptr_t>(table))};
    // One number always packs; were it not to, the stream would be empty and its reader would say so.
    static_cast<void>(packObject(*makeKeyed("", address, kKeyedModuleVersion), bytes_));
    const LockGuard lock(kMutex);
    next_ = std::exchange(first_, this);
  }

  ~CodeHeader() {
    const LockGuard lock(kMutex);
    CodeHeader** link = &first_;
    while (*link != this) link = &(*link)->next_;
    *link = next_;
  }

  CodeHeader(const CodeHeader&) = delete;
  CodeHeader& operator=(const CodeHeader&) = delete;

  static const CodeObject* findTable(uint64_t address) {
    const LockGuard lock(kMutex);
    for (const CodeHeader* header = first_; header; header = header->next_) {
      if (reinterpret_cast<uintptr_t>(header->table_) == address) return header->table_;
    }
    return nullptr;
  }

  size_t read(ByteStream& stream, std::span<std::byte> buffer) {
    const std::span bytes = firstUpTo(std::as_bytes(std::span(bytes_)).subspan(position_), buffer.size());
    std::ranges::copy(bytes, buffer.begin());
    position_ += bytes.size();
    return endIfShort(stream, bytes.size(), buffer.size());
  }

 private:
  static constexpr StaticMutex kMutex = StaticMutex::Spare;
  static inline CodeHeader* first_ = nullptr;

  const CodeObject* table_;
  CodeHeader* next_ = nullptr;
  Vector<uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace

RcPtr<ByteStream> streamFromCode(const CodeModel& model) {
  return streamConcat(makeStream<CodeHeader>({.readable = true}, model.objects),
                      streamFromMemory(model.bytes, model.size, StreamMode::Read));
}

const CodeObject* codeObjectTable(uint64_t address) { return CodeHeader::findTable(address); }

}  // namespace vrn
