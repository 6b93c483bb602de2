/* Orrivox: on-device speech recognition. This header is the whole public interface, and its reference.
 *
 * A task model is a graph of elements with their nets and searches. An application loads one into a session, attaches
 * streams and handlers by key, and runs it:
 *
 *   static VrnRC onResult(VrnSession s, const char* key, void* data) {
 *     const char* text;
 *     if (vrnGetString(s, "text", &text) == VRN_RC_OK) puts(text);
 *     return vrnGetResultCode(s);
 *   }
 *
 *   VrnSession s = NULL;
 *   vrnNew(&s, VRN_VERSION);
 *   vrnLoad(s, vrnStreamFromFileName("wake-word.task", "r"));
 *   vrnSetStream(s, "->audio-pcm", vrnStreamFromAudioDevice(VRN_DEVICE_DEFAULT));
 *   vrnSetHandler(s, "^result", vrnNewCallback(onResult, NULL, NULL));
 *   if (vrnRun(s) != VRN_RC_END_OF_STREAM) fprintf(stderr, "%s\n", vrnGetErrorMessage(s));
 *   vrnRelease(s);
 *
 * Errors. A session keeps its first failure: every later operation does nothing and returns that code, until
 * vrnClearError. A series of calls therefore needs one test, at its end.
 *
 * Ownership. Sessions, streams and callbacks are reference-counted. A new stream or callback has no reference yet: pass
 * it to a session, or build another stream on it, and it goes when that has done with it, even if the call fails. To
 * use it beyond that, call vrnRetain first and vrnRelease afterwards. One that is never passed on needs a vrnRelease.
 *
 * Threads. One thread uses a session or a stream at a time; vrnStop is the exception. Separate sessions are
 * independent. A handler runs on the thread that runs its element, which is a worker if the model has threaded bins;
 * the handlers of one session never run at the same time. */
#ifndef VRN_H
#define VRN_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define VRN_VERSION "7.3.0"
#define VRN_VERSION_MAJOR 7
#define VRN_VERSION_MINOR 3

#if defined(__GNUC__)
#define VRN_API __attribute__((visibility("default")))
#define VRN_PRINTF(pattern, first) __attribute__((format(printf, pattern, first)))
#else
#define VRN_API
#define VRN_PRINTF(pattern, first)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ---- */

typedef unsigned int VrnRC;

enum VrnResultCode {
  VRN_RC_OK = 0,

  /* The codes of streams. Sessions use some of them too. */
  VRN_RC_STREAM_END = 1, /* A transfer met the end of the data. */
  VRN_RC_FAILED = 2,
  VRN_RC_NOT_OPEN = 3,
  VRN_RC_NOT_FOUND = 4,
  VRN_RC_NO_MEMORY = 5,
  VRN_RC_WRONG_MODE = 6,
  VRN_RC_INTERRUPTED = 7,
  VRN_RC_INVALID_ARGUMENT = 8,
  VRN_RC_INVALID_MODE = 9,
  VRN_RC_CANNOT_REOPEN = 10,
  VRN_RC_INVALID_HANDLE = 11,
  VRN_RC_NOT_IMPLEMENTED = 12,
  VRN_RC_NO_DELIMITER = 13,
  VRN_RC_FORMAT_NOT_SUPPORTED = 14,
  VRN_RC_OVERRUN = 15,
  VRN_RC_UNDERRUN = 16,
  VRN_RC_RESERVED_A = 17,

  /* The codes of a model's graph. */
  VRN_RC_OUT_OF_RANGE = 18,
  VRN_RC_CHANNEL_EXISTS = 19,
  VRN_RC_CHANNEL_NOT_BUFFERED = 20,
  VRN_RC_CHANNEL_NOT_FOUND = 21,
  VRN_RC_CHANNELS_INCOMPATIBLE = 22,
  VRN_RC_INCONSISTENT_SETTINGS = 23,
  VRN_RC_CONFIG_MISSING = 24,
  VRN_RC_CONNECTION_NOT_FOUND = 25,
  VRN_RC_DESTINATION_CHANNEL_NOT_FOUND = 26,
  VRN_RC_DESTINATION_NOT_IN_BIN = 27,
  VRN_RC_DESTINATION_CONNECTED = 28,
  VRN_RC_UNKNOWN_ELEMENT = 29,
  VRN_RC_ELEMENT_INIT_FAILED = 30,
  VRN_RC_ELEMENT_INIT_INCOMPLETE = 31,
  VRN_RC_NOT_A_BIN = 32,
  VRN_RC_NOT_IN_BIN = 33,
  VRN_RC_NOT_ROOT = 34,
  VRN_RC_REGISTRATION_FAILED = 35,
  VRN_RC_WRONG_SETTING_TYPE = 36,
  VRN_RC_ITERATION_LIMIT = 39,
  VRN_RC_PROCESSING_CHECK_FAILED = 40,
  VRN_RC_NAME_NOT_UNIQUE = 41,
  VRN_RC_BUFFER_FULL = 42,
  VRN_RC_NOT_INITIALIZED = 43,
  VRN_RC_PUSH_FAILED = 44,
  VRN_RC_DURATION_LIMIT = 45,
  VRN_RC_REPEAT = 46, /* From a handler: do this item again. */
  VRN_RC_SETTING_NOT_APPLIED = 47,
  VRN_RC_SETTING_READ_ONLY = 48,
  VRN_RC_SETTING_NOT_AVAILABLE = 49,
  VRN_RC_SETTING_NOT_FOUND = 50,
  VRN_RC_SKIP = 51, /* From a handler: drop this item. */
  VRN_RC_SOURCE_CHANNEL_NOT_FOUND = 52,
  VRN_RC_SOURCE_NOT_IN_BIN = 53,
  VRN_RC_SOURCE_CONNECTED = 54,
  VRN_RC_STOP = 55,          /* From a handler: end the run. Also the result of a run that was stopped. */
  VRN_RC_STREAM_FAILED = 56, /* The message has the stream's own. */
  VRN_RC_END_OF_STREAM = 57, /* The normal end of a run. */
  VRN_RC_UNKNOWN_OBJECT_TYPE = 58,
  VRN_RC_NO_VALUE = 59,
  VRN_RC_CODE_MODEL_OUTDATED = 60,
  VRN_RC_RESERVED_B = 61,

  /* The codes of sessions and of the library. */
  VRN_RC_NO_MODEL = 62,
  VRN_RC_VALUE_MISMATCH = 63,
  VRN_RC_VERSION_MISMATCH = 64,
  VRN_RC_HEADER_MISMATCH = 65,
  VRN_RC_LIBRARY_TOO_OLD = 66, /* Has no fixed text; the session's message names the version that is needed. */
  VRN_RC_ALLOCATOR_IN_USE = 67,
  VRN_RC_ALLOCATOR_INCOMPLETE = 68,
  VRN_RC_NOT_SUPPORTED = 69,
  VRN_RC_TIMED_OUT = 70
};

/* The fixed text of any code, in static storage. */
VRN_API const char* vrnResultCodeText(VrnRC code);

/* ---- The library ---- */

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

/* Is told of a fatal error, such as an exhausted heap. If it returns, the library prints the message and aborts. */
typedef void (*VrnFatalHook)(const char* format, va_list arguments);

/* Reads a clock that never goes back. */
typedef uint64_t (*VrnClock)(void);

/* The keys of vrnConfig, each with the arguments that follow it. */
enum VrnConfigKey {
  /* const VrnHeapAllocator*. Installs a heap before the first allocation, or after vrnTearDown; later the answer is
   * VRN_RC_ALLOCATOR_IN_USE. VRN_RC_ALLOCATOR_INCOMPLETE if a required function is missing. NULL uninstalls a heap,
   * of which no block may be left. */
  VRN_CONFIG_ALLOCATOR = 0,
  /* void* a, void* b. Calls the heap's `control`; VRN_RC_NOT_SUPPORTED if it has none. */
  VRN_CONFIG_ALLOCATOR_CONTROL = 1,
  /* VrnFatalHook, or NULL for none. */
  VRN_CONFIG_FATAL_HOOK = 2,
  /* No arguments. These two answer VRN_RC_OK or VRN_RC_NOT_SUPPORTED. Ask the first once a session has been made. */
  VRN_CONFIG_HAS_SPEECH_TO_TEXT = 3,
  VRN_CONFIG_HAS_THREADS = 4,
  /* VrnClock, double ticksPerSecond. Replaces the clock of profiles and of "push-duration-limit". */
  VRN_CONFIG_CLOCK = 6
};

/* Configures or asks the library as a whole. VRN_RC_INVALID_ARGUMENT for an unknown key. */
VRN_API VrnRC vrnConfig(int key, ...);

/* Frees what the library holds for itself and releases the heap. Call it after the last handle has been released.
 * The library can be used again afterwards. Always VRN_RC_OK. */
VRN_API VrnRC vrnTearDown(void);

/* Adds a reference to a session, a stream or a callback. NULL is fatal. */
VRN_API void vrnRetain(const void* handle);

/* Gives up a reference, and destroys the object if that was the last or if it had none. NULL is ignored. */
VRN_API void vrnRelease(const void* handle);

/* The library's heap. These never return NULL: running out is fatal. */
VRN_API void* vrnMalloc(size_t size);
VRN_API void* vrnRealloc(void* block, size_t size);
VRN_API void vrnFree(void* block);

/* ---- Streams ---- */

/* A reference-counted source or sink of bytes. It is made closed, opens at its first transfer, and is closed by its
 * last release. It keeps the code of its last operation, with a short text. The functions that make one return it even
 * for bad arguments, with its code set. Unless a function says what it does with a NULL stream, that is fatal. */
typedef struct VrnStreamObject* VrnStream;

/* A task model that was saved as C source and compiled into the program. */
typedef const struct VrnCodeModelObject* VrnCodeModel;

typedef enum VrnStreamMode { VRN_STREAM_READ = 0, VRN_STREAM_WRITE = 1 } VrnStreamMode;

/* A byte count that stands for all there is. */
#define VRN_STREAM_NO_LIMIT UINT64_MAX

/* Reads or fills a block, which must outlive the stream. Once closed, it cannot be opened again. */
VRN_API VrnStream vrnStreamFromMemory(const void* data, size_t size, VrnStreamMode mode);

/* Reads a text, which must outlive the stream, without its terminator. */
VRN_API VrnStream vrnStreamFromString(const char* text);

/* A queue: what is written can be read back. It grows as needed, up to `maxSize` unread bytes. */
VRN_API VrnStream vrnStreamFromCircularBuffer(size_t initialSize, size_t maxSize);

/* Over a file that stays the caller's, to flush and to close. */
VRN_API VrnStream vrnStreamFromFILE(FILE* file, VrnStreamMode mode);

/* `mode` is "r", "w" or "a". Writes are buffered: only a successful vrnStreamClose says that they reached the file. */
VRN_API VrnStream vrnStreamFromFileName(const char* path, const char* mode);

/* Reads a compiled-in model, for vrnLoad. Its nets and searches are used where they lie. */
VRN_API VrnStream vrnStreamFromCode(VrnCodeModel model);

/* A view of the next `limit` bytes of an open stream, which it takes but neither opens nor closes. */
VRN_API VrnStream vrnStreamFromOpenStream(VrnStream stream, uint64_t limit);

/* Runs through `first`, closes it, and goes on with `second`; takes both. A `first` that has ever been opened counts
 * as used up: to continue one, pass a view of it. */
VRN_API VrnStream vrnStreamConcat(VrnStream first, VrnStream second);

/* An empty stream that calls `open` when it is opened, and takes the result as its code: in a concatenation it tells
 * that the reader has got that far. `release` is called when the stream goes. Either may be NULL. */
VRN_API VrnStream vrnStreamRaise(int (*open)(VrnStream stream, void* data), void (*release)(void* data), void* data);

/* The samples of an audio stream, each with the arguments that follow it. */
enum VrnAudioFormat {
  VRN_AUDIO_DEFAULT = 0, /* The same as the next. */
  VRN_AUDIO_PCM_16K = 2, /* 16 bits, one channel, 16000 samples per second. */
  /* uint64_t* sampleCount. The same; opening a WAVE file stores its length there, unless that is NULL. */
  VRN_AUDIO_PCM_16K_WITH_COUNT = 3
};

/* The samples of an audio file; `mode` is "r" or "w". Reads WAVE files of the format and files without a header; any
 * other known header fails the open with VRN_RC_FORMAT_NOT_SUPPORTED. Writes WAVE files. */
VRN_API VrnStream vrnStreamFromAudioFileName(const char* path, const char* mode, int format, ...);

/* The same over another stream, which it takes and closes. What is written is held back until vrnStreamClose. */
VRN_API VrnStream vrnStreamConvertAudio(VrnStream stream, int format, ...);

/* The capture device, each with the arguments that follow it. The rate is 16000 where none does. Audio arrives 3200
 * samples at a time, or 240 with low latency. */
enum VrnDeviceSelector {
  VRN_DEVICE_DEFAULT = 0,
  VRN_DEVICE_DEFAULT_LOW_LATENCY = 1,
  VRN_DEVICE_PCM_16K = 2,
  VRN_DEVICE_PCM_16K_LOW_LATENCY = 4,
  VRN_DEVICE_NAME = 5, /* Devices cannot be chosen by name on this platform: these four give VRN_RC_NOT_FOUND. */
  VRN_DEVICE_NAME_LOW_LATENCY = 6,
  VRN_DEVICE_NAME_AND_FORMAT = 7,
  VRN_DEVICE_NAME_AND_FORMAT_LOW_LATENCY = 8,
  VRN_DEVICE_ID = 9, /* int soundCard */
  VRN_DEVICE_ID_LOW_LATENCY = 10,
  VRN_DEVICE_ID_AND_FORMAT = 11, /* int soundCard, unsigned sampleRate, int zero */
  VRN_DEVICE_ID_AND_FORMAT_LOW_LATENCY = 12
};

/* Live audio, as 16-bit samples in one channel. While it is open, a thread queues up to 320000 bytes. A read waits for
 * all that it asked for; after a gap in the audio it reports VRN_RC_OVERRUN once, and reading can go on. */
VRN_API VrnStream vrnStreamFromAudioDevice(int selector, ...);

/* A kind of stream. The table is not copied: it must outlive the streams that use it. Every function is optional.
 *
 * `open` and `close` return 0 or a stream code. `read` and `write` return the number of bytes moved; when that is
 * fewer than `size` they also set the stream's code, to VRN_RC_STREAM_END or to an error. `release` frees the
 * stream's private data, after an open stream has been closed. */
typedef struct VrnStreamOps {
  const char* name;
  int (*open)(VrnStream stream);
  int (*close)(VrnStream stream);
  void (*release)(VrnStream stream);
  size_t (*read)(VrnStream stream, void* buffer, size_t size);
  size_t (*write)(VrnStream stream, const void* buffer, size_t size);
} VrnStreamOps;

/* A stream of the application's own kind, with its private data. NULL if `ops` is. */
VRN_API VrnStream vrnStreamNew(const VrnStreamOps* ops, void* data, int readable, int writable);
VRN_API void* vrnStreamGetData(VrnStream stream);
VRN_API const VrnStreamOps* vrnStreamGetOps(VrnStream stream);

/* How a kind reports. VRN_RC_OK also empties the text, which is cut to 79 characters. */
VRN_API void vrnStreamSetCode(VrnStream stream, VrnRC code);
VRN_API void vrnStreamSetDetail(VrnStream stream, const char* format, ...) VRN_PRINTF(2, 3);

/* Opening an open stream does nothing. NULL gives VRN_RC_INVALID_HANDLE. */
VRN_API VrnRC vrnStreamOpen(VrnStream stream);

/* VRN_RC_NOT_OPEN for a closed stream. NULL is ignored. */
VRN_API VrnRC vrnStreamClose(VrnStream stream);

/* These return the number of whole items moved; if that falls short, the stream's code says why. The first two return
 * 0 for a NULL stream. */
VRN_API size_t vrnStreamRead(VrnStream stream, void* buffer, size_t itemSize, size_t itemCount);
VRN_API size_t vrnStreamWrite(VrnStream stream, const void* buffer, size_t itemSize, size_t itemCount);
VRN_API uint64_t vrnStreamSkip(VrnStream stream, uint64_t itemSize, uint64_t itemCount);

/* Returns the bytes written, 0 if either stream is NULL. The destination's code says why the copy fell short: it is its
 * own failure, or else the source's. Copying all of a stream thus ends with VRN_RC_STREAM_END. */
VRN_API uint64_t vrnStreamCopy(VrnStream destination, VrnStream source, uint64_t byteCount);

/* Reads up to and including the delimiter, terminates the text and returns its length. The code is VRN_RC_OK only if
 * the delimiter arrived, and VRN_RC_NO_DELIMITER if the buffer filled first. */
VRN_API size_t vrnStreamGetDelim(VrnStream stream, char* buffer, size_t bufferSize, int delimiter);

/* Formats as printf does in the "C" locale. Returns the bytes written, 0 for a NULL stream. */
VRN_API size_t vrnStreamPrint(VrnStream stream, const char* format, ...) VRN_PRINTF(2, 3);

/* The code of the last operation; VRN_RC_INVALID_HANDLE for NULL. */
VRN_API VrnRC vrnStreamGetCode(VrnStream stream);

/* Whether that code is VRN_RC_STREAM_END. */
VRN_API int vrnStreamAtEnd(VrnStream stream);

/* The text that goes with that code. Valid until the stream's next operation. */
VRN_API const char* vrnStreamErrorDetail(VrnStream stream);

enum VrnStreamMeta {
  VRN_META_BYTES_READ = 0, /* Since the last open, as the next is. */
  VRN_META_BYTES_WRITTEN = 1,
  VRN_META_IS_OPEN = 2,
  VRN_META_IS_READABLE = 3,
  VRN_META_IS_WRITABLE = 4,
  VRN_META_OPEN_COUNT = 5
};

/* 0 for a NULL stream or an unknown selector. Clears the stream's code. */
VRN_API uint64_t vrnStreamGetMeta(VrnStream stream, int selector);

/* ---- Sessions ----
 *
 * A key has at most 126 characters, and is one of:
 *
 *   "operating-point"   a setting or a result that the model offers
 *   "vad.threshold"     a setting of an element, by its path in the model
 *   "^result"           an event, for vrnSetHandler
 *   "->audio-pcm"       an input channel
 *   "<-audio-pcm"       an output channel
 *
 * Besides its own failures, an operation answers:
 *
 *   VRN_RC_INVALID_HANDLE       for a NULL session
 *   the kept code               if there is one
 *   VRN_RC_NO_MODEL             if it needs a model, or a key is not found, and none is loaded
 *   VRN_RC_INVALID_ARGUMENT     for a NULL key, text or out pointer, and for a key that is too long
 *   VRN_RC_SETTING_NOT_FOUND    for a key that the model does not have
 *   VRN_RC_WRONG_SETTING_TYPE   for a key of another type
 *
 * The first two leave out arguments as they were. What an operation did before it failed is not undone. */

typedef struct VrnSessionObject* VrnSession;

/* Makes a session, with one reference for the caller. `version` is VRN_VERSION, or NULL to skip the check. After
 * VRN_RC_HEADER_MISMATCH there is a session too, which holds the message and must be released; after
 * VRN_RC_ELEMENT_INIT_FAILED `*session` is untouched. The last release ends a run of pushes as vrnStop does. */
VRN_API VrnRC vrnNew(VrnSession* session, const char* version);

/* A smaller program: vrnNew links every type of element, and vrnNewSubset only those of chosen models. To get its
 * source, set VRN_PREPARE_SUBSET_INIT to any text with vrnSetString, load the models, and save as
 * VRN_SAVE_SUBSET_INIT. Compile that into the program, and call it, or define VRN_USE_SUBSET to have vrnNew mean it. */
#define VRN_PREPARE_SUBSET_INIT "model:ids"
VrnRC vrnNewSubset(VrnSession* session, const char* version);
#ifdef VRN_USE_SUBSET
#define vrnNew vrnNewSubset
#endif

/* For that source: vrnNew without the registration of any element type. */
VRN_API VrnRC vrnCreateSession(VrnSession* session, const char* version, unsigned isSubset);

/* Makes a session, the caller's to release, with the same model and configuration. The two share their nets and
 * searches, and can run on separate threads. Streams and handlers are not carried over. After a failure `*copy` is
 * NULL, or a session that keeps the code. */
VRN_API VrnRC vrnDup(VrnSession session, VrnSession* copy);

/* The kept code. */
VRN_API VrnRC vrnGetResultCode(VrnSession session);

/* The operation that failed and why, as "vrnLoad(): Model format is invalid."; empty if no code is kept. Valid until
 * the next call on the session. */
VRN_API const char* vrnGetErrorMessage(VrnSession session);

/* Forgets the kept code. NULL is ignored. */
VRN_API void vrnClearError(VrnSession session);

/* For a handler: explains the code that it is about to return. Does nothing if a code is kept. */
VRN_API void vrnDescribeError(VrnSession session, const char* format, ...) VRN_PRINTF(2, 3);

/* ---- Models ---- */

/* Loads a task model, or what VRN_SAVE_RUNTIME wrote. VRN_RC_STREAM_FAILED if the stream cannot be opened,
 * VRN_RC_FAILED or VRN_RC_UNKNOWN_OBJECT_TYPE if it holds no sound model, VRN_RC_UNKNOWN_ELEMENT or
 * VRN_RC_LIBRARY_TOO_OLD if this library cannot run it. */
VRN_API VrnRC vrnLoad(VrnSession session, VrnStream model);

enum VrnSaveForm {
  VRN_SAVE_MODEL = 0,        /* A task-model file with the present configuration. */
  VRN_SAVE_PRUNED_MODEL = 1, /* The same, once the session has dropped what that configuration does not use. */
  VRN_SAVE_SUBSET_INIT = 2,  /* C source of vrnNewSubset. VRN_RC_NO_VALUE without VRN_PREPARE_SUBSET_INIT. */
  VRN_SAVE_RUNTIME = 3,      /* What the model has learnt while running. */
  VRN_SAVE_SOURCE = 4,       /* C source of a VrnCodeModel, named by the setting "tag-identifier": "vrnmodel". */
  VRN_SAVE_PRUNED_SOURCE = 5
};

/* Writes the model, or only the element that the setting "save:filter:now" or "save:filter" names. The stream is left
 * open. VRN_RC_STREAM_FAILED or VRN_RC_FAILED, with the stream's text, if a write fails. */
VRN_API VrnRC vrnSave(VrnSession session, int form, VrnStream stream);

/* Tests that a text of the model is the required one, else VRN_RC_VALUE_MISMATCH. Two keys are special, and answer
 * VRN_RC_VERSION_MISMATCH for a version out of range and VRN_RC_INVALID_ARGUMENT for a malformed one:
 *
 *   "task-version"                 ranges, as ">=1.2.0 <2.0.0 || ^3.0.0". A bare version is a caret range, and
 *                                  ~M.m.p reaches up to (M+1).0.0.
 *   "task-type-and-version-list"   task types with their ranges, as "phrasespot ~0.5.0 || 1.0.0;vad 1.0.0". */
VRN_API VrnRC vrnRequire(VrnSession session, const char* key, const char* required);

/* ---- Settings and results ----
 *
 * A value that the model refuses (VRN_RC_OUT_OF_RANGE, VRN_RC_SETTING_READ_ONLY) leaves the old one. Reading a setting
 * that never had a value gives VRN_RC_NO_VALUE. Inside a handler, results are those of the event or of the item. */

/* Applies `key = value [key = value ...]`, where a value is a number, a word or a "quoted string". */
VRN_API VrnRC vrnSet(VrnSession session, const char* text);

VRN_API VrnRC vrnSetInt(VrnSession session, const char* key, int value);
VRN_API VrnRC vrnSetDouble(VrnSession session, const char* key, double value);

/* Copies the text, which may be NULL. */
VRN_API VrnRC vrnSetString(VrnSession session, const char* key, const char* value);

/* A failed read leaves `*value` as it was. */
VRN_API VrnRC vrnGetInt(VrnSession session, const char* key, int* value);
VRN_API VrnRC vrnGetDouble(VrnSession session, const char* key, double* value);

/* The text is the session's, and valid until the setting changes. It is NULL if the setting was cleared, and after a
 * failed read. Every session has "library-info", "oss-components" and "accel-info". "library-info" can also be read
 * with a NULL session; that text is the caller's, to pass to vrnRelease. */
VRN_API VrnRC vrnGetString(VrnSession session, const char* key, const char** value);

/* What this does depends on the key:
 *
 *   a channel        The stream, or NULL, becomes its source or destination: the channel takes it. An unknown one gives
 *                    VRN_RC_SOURCE_CHANNEL_NOT_FOUND or VRN_RC_DESTINATION_CHANNEL_NOT_FOUND. Without an arrow, a
 *                    stream that cannot be read is a destination.
 *   a text or data   The stream is read to its end, and a failure gives the stream's own code. With "+" before the
 *                    key, an unknown setting is created.
 *   a task slot      The stream is a task model to load into this one. If its type, version, channels or values are
 *                    not those asked for, the answer is VRN_RC_VALUE_MISMATCH or VRN_RC_VERSION_MISMATCH.
 *   a stream         The setting takes it. */
VRN_API VrnRC vrnSetStream(VrnSession session, const char* key, VrnStream stream);

/* A stream over a setting's text or data, the stream that it holds, or the task model in a slot; NULL after a failed
 * read. It is the session's, and valid until the next vrnGetStream unless it is retained. */
VRN_API VrnRC vrnGetStream(VrnSession session, const char* key, VrnStream* stream);

/* ---- Handlers ---- */

/* Is given the key that it was attached under, and may use the session. Any result but VRN_RC_OK, VRN_RC_REPEAT and
 * VRN_RC_SKIP ends the run or the iteration, which then returns it. A failed read leaves its code kept here as
 * anywhere: return it, or clear it. */
typedef VrnRC (*VrnHandler)(VrnSession session, const char* key, void* data);

typedef struct VrnCallbackObject* VrnCallback;

/* A handler with its data. `release`, unless it is NULL, is called when the callback goes. NULL if `handler` is. */
VRN_API VrnCallback vrnNewCallback(VrnHandler handler, void (*release)(void* data), void* data);

/* Attaches a callback to an event, and retains it until it is replaced. NULL removes it. */
VRN_API VrnRC vrnSetHandler(VrnSession session, const char* key, VrnCallback callback);

/* Calls back for each item of an iterator, as "word-iterator", until a call returns anything but VRN_RC_OK.
 * VRN_RC_INVALID_HANDLE for a NULL callback. */
VRN_API VrnRC vrnForEach(VrnSession session, const char* key, VrnCallback callback);

/* ---- Running ---- */

/* Processes the input streams until they end. The normal result is VRN_RC_END_OF_STREAM, which is kept like any other
 * code: clear it before using the session again. */
VRN_API VrnRC vrnRun(VrnSession session);

/* Processes a whole number of samples or frames of an input channel, whose "->" may be left out. The data is not used
 * after the call. With a "push-duration-limit" in milliseconds, what is not done by then waits for the next push, in a
 * queue of "push-buffer-size" bytes; VRN_RC_BUFFER_FULL if that overflows. */
VRN_API VrnRC vrnPush(VrnSession session, const char* key, const void* data, size_t size);

/* During vrnRun or vrnPush, from a handler or from any thread: has that call end with VRN_RC_STOP, and returns
 * VRN_RC_OK at once. Otherwise ends a run of pushes: processes what is left, and raises the last events. */
VRN_API VrnRC vrnStop(VrnSession session);

/* Clears the kept code, and returns every element to its initial state. Settings, streams and handlers stay. */
VRN_API VrnRC vrnReset(VrnSession session);

/* Clears the kept code, and writes a table of the time that each element has taken. A NULL stream is ignored. */
VRN_API VrnRC vrnProfile(VrnSession session, VrnStream stream);

#ifdef __cplusplus
}
#endif

#endif /* VRN_H */
