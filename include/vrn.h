/* Orrivox: on-device speech recognition. This header is the whole public interface. */
#ifndef VRN_H
#define VRN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Platform tables ---- */

/* The heap that all of the library's memory comes from. Every function receives `user` first, may be called from any
 * thread, and returns blocks aligned to 16 bytes. The table is not copied: it must outlive its installation. */
typedef struct VrnHeapAllocator {
  void* (*malloc)(void* user, size_t size);               /* Required. NULL is a fatal error. */
  void (*free)(void* user, void* block);                  /* Required. */
  void* (*realloc)(void* user, void* block, size_t size); /* Required. NULL is a fatal error. */
  void (*reserved1)(void);
  size_t (*goodSize)(void* user, size_t size); /* Optional: the size to resize to instead, or 0 for no advice. */
  void (*reserved2)(void);
  int (*control)(void* user, void* a, void* b); /* Optional: defined by the application. */
  int (*init)(void* user);                      /* Optional: called at installation, which non-zero refuses. */
  int (*release)(void* user);                   /* Optional: called at tear-down. */
  void* user;
} VrnHeapAllocator;

/* ---- Streams ---- */

/* A reference-counted source or sink of bytes. One thread uses it at a time. */
typedef struct VrnStreamObject* VrnStream;

/* A kind of stream. The table is not copied: it must outlive the streams that use it. Every function is optional.
 *
 * `open` and `close` return 0 or a stream code. `read` and `write` return the number of bytes moved; when that is
 * fewer than `size` they also set the stream's code, to the end-of-stream code or to an error. `release` frees the
 * stream's private data, after an open stream has been closed. */
typedef struct VrnStreamOps {
  const char* name;
  int (*open)(VrnStream stream);
  int (*close)(VrnStream stream);
  void (*release)(VrnStream stream);
  size_t (*read)(VrnStream stream, void* buffer, size_t size);
  size_t (*write)(VrnStream stream, const void* buffer, size_t size);
} VrnStreamOps;

#ifdef __cplusplus
}
#endif

#endif /* VRN_H */
