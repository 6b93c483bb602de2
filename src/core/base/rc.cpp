#include "core/base/rc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/base/console.h"

namespace vrn {
namespace {

struct alignas(kHeapAlignment) RcHeader {
  std::atomic<int64_t> count;
  size_t size;
  const RcType* type;
};

// The count of an object whose destroy hook is running: far from 0 and from overflow.
constexpr int64_t kDying = int64_t{1} << 62;

RcHeader& headerOf(const void* handle) {
  if (!handle) [[unlikely]] {
    consoleWrite(Console::Err, "NULL reference-counted object.\n");
    std::abort();
  }
  return static_cast<RcHeader*>(const_cast<void*>(handle))[-1];
}

}  // namespace

constinit const RcType kMemorySegmentType{
    .name = "memory segment",
    .init = [](void* payload, size_t size) { return std::memset(payload, 0, size); },
    .copy = [](void* to, const void* from, size_t size, const RcType*) { return std::memcpy(to, from, size); },
};

void* rcAlloc(size_t size, const RcType* type) {
  if (size > SIZE_MAX - sizeof(RcHeader)) heapExhausted(size);
  auto* header = ::new (heapMalloc(sizeof(RcHeader) + size)) RcHeader{0, size, type ? type : &kMemorySegmentType};
  void* payload = header + 1;
  if (header->type->init && header->type->init(payload, size) != payload) {
    heapFree(header);
    return nullptr;
  }
  return payload;
}

void rcFreeUnmade(void* payload) { heapFree(&headerOf(payload)); }

void* rcRetain(const void* handle) {
  headerOf(handle).count.fetch_add(1, std::memory_order_relaxed);
  return const_cast<void*>(handle);
}

void rcRelease(const void* handle) {
  if (!handle) return;
  RcHeader& header = headerOf(handle);
  if (header.count.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  header.count.store(kDying, std::memory_order_relaxed);
  if (header.type->destroy) header.type->destroy(const_cast<void*>(handle));
  heapFree(&header);
}

void rcDisown(const void* handle) { headerOf(handle).count.fetch_sub(1, std::memory_order_acq_rel); }

void* rcClone(const void* handle) {
  const RcHeader& header = headerOf(handle);
  if (!header.type->copy) return nullptr;
  void* clone = rcAlloc(header.size, header.type);
  if (!clone || header.type->copy(clone, handle, header.size, header.type) == clone) return clone;
  rcRelease(clone);
  return nullptr;
}

int64_t rcRefCount(const void* handle) { return headerOf(handle).count.load(); }

void rcSetRefCount(const void* handle, int64_t count) { headerOf(handle).count.store(count); }

size_t rcSize(const void* handle) { return headerOf(handle).size; }

const RcType* rcType(const void* handle) { return headerOf(handle).type; }

bool rcIsShared(const void* handle) { return rcRefCount(handle) > 1; }

RcPtr<char> rcText(std::string_view text) {
  auto* characters = static_cast<char*>(rcAlloc(text.size() + 1));
  text.copy(characters, text.size());
  return characters;
}

const char* rcAsText(const void* handle) {
  const bool isText = handle && rcType(handle) == &kMemorySegmentType && std::memchr(handle, '\0', rcSize(handle));
  return isText ? static_cast<const char*>(handle) : nullptr;
}

}  // namespace vrn
