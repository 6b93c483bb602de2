/* An application of the installed library, in C99: client model.task audio.raw
 *
 * It prints what the model spots and writes the model and its initialisation as C source. With VRN_USE_SUBSET it is
 * built from that source, and reads no model file. It fails unless the library leaves its heap empty. Linked with
 * WRAPPED and --wrap for the allocation functions, it also fails if the library gets memory in another way. */
#include <stdlib.h>
#include <vrn.h>

static long blocks, allocations, strays;

#ifdef WRAPPED
#define WRAP(name, parameters, arguments) \
  void* __real_##name parameters;         \
  void* __wrap_##name parameters {        \
    ++strays;                             \
    return __real_##name arguments;       \
  }
WRAP(malloc, (size_t size), (size))
WRAP(calloc, (size_t count, size_t size), (count, size))
WRAP(realloc, (void* block, size_t size), (block, size))
WRAP(_Znwm, (size_t size), (size))
WRAP(_Znam, (size_t size), (size))
#define RESIZE __real_realloc
#else
#define RESIZE realloc
#endif

static void* heapResize(void* user, void* block, size_t size) {
  (void)user;
  ++allocations;
  blocks += block == NULL;
  return RESIZE(block, size);
}

static void* heapAllocate(void* user, size_t size) { return heapResize(user, NULL, size); }

static void heapFree(void* user, void* block) {
  (void)user;
  --blocks;
  free(block);
}

static VrnRC printResult(VrnSession s, const char* key, void* output) {
  const char* text = NULL;
  double begin = 0, end = 0, score = 0;
  vrnGetDouble(s, "begin-ms", &begin);
  vrnGetDouble(s, "end-ms", &end);
  vrnGetDouble(s, "score", &score);
  if (vrnGetString(s, "text", &text) == VRN_RC_OK) {
    vrnStreamPrint(output, "%s %s %g %g %.17g\n", key, text, begin, end, score);
  }
  return vrnGetResultCode(s);
}

static void load(VrnSession s, const char* path) {
#ifdef VRN_USE_SUBSET
  extern VrnCodeModel vrnmodel;
  (void)path;
  vrnLoad(s, vrnStreamFromCode(vrnmodel));
#else
  vrnSetString(s, VRN_PREPARE_SUBSET_INIT, "yes");
  vrnLoad(s, vrnStreamFromFileName(path, "r"));
  vrnSave(s, VRN_SAVE_SOURCE, vrnStreamFromFileName("model.c", "w"));
  vrnSave(s, VRN_SAVE_SUBSET_INIT, vrnStreamFromFileName("subset.c", "w"));
#endif
}

int main(int argc, char** argv) {
  static const VrnHeapAllocator heap = {.malloc = heapAllocate, .free = heapFree, .realloc = heapResize};
  if (argc != 3 || vrnConfig(VRN_CONFIG_ALLOCATOR, &heap) != VRN_RC_OK) return EXIT_FAILURE;

  VrnSession s = NULL;
  VrnStream output = vrnStreamFromFILE(stdout, VRN_STREAM_WRITE);
  vrnNew(&s, VRN_VERSION);
  load(s, argv[1]);
  vrnSetStream(s, "->audio-pcm", vrnStreamFromAudioFileName(argv[2], "r", VRN_AUDIO_DEFAULT));
  vrnSetHandler(s, "^result", vrnNewCallback(printResult, NULL, output));
  const VrnRC rc = vrnRun(s);
  fprintf(stderr, "%s\n", vrnGetErrorMessage(s));
  vrnRelease(s);
  vrnRelease(output);
  vrnTearDown();

  fprintf(stderr, "%ld allocations, %ld past the heap, %ld blocks left\n", allocations, strays, blocks);
  return rc == VRN_RC_END_OF_STREAM && allocations > 0 && strays == 0 && blocks == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
