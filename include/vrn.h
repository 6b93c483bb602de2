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

#ifdef __cplusplus
}
#endif

#endif /* VRN_H */
