/* Pushes audio into a task model and prints what it hears.
 *
 *   arecord -q -t raw -f S16_LE -r 16000 | listen hello.task
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <vrn.h>

enum { BLOCK_SAMPLES = 240 }; /* 15 ms. Any size gives the same results. */

static VrnRC printHit(VrnSession session, const char* key, void* data) {
  const char* text = NULL;
  double begin = 0, end = 0;
  (void)key, (void)data;
  vrnGetString(session, "text", &text);
  vrnGetDouble(session, "begin-ms", &begin);
  if (vrnGetDouble(session, "end-ms", &end) == VRN_RC_OK) {
    printf("Heard \"%s\" from %.2f to %.2f s.\n", text ? text : "", begin / 1000, end / 1000);
    fflush(stdout);
  }
  return vrnGetResultCode(session);
}

int main(int argc, char** argv) {
  VrnSession session = NULL;
  if (argc != 2) {
    fputs("usage: listen MODEL < 16-bit samples at 16 kHz\n", stderr);
    return EXIT_FAILURE;
  }

  /* A session keeps its first error and then does nothing, so one check at the end is enough. */
  vrnNew(&session, VRN_VERSION);
  vrnLoad(session, vrnStreamFromFileName(argv[1], "r"));
  vrnSetHandler(session, "^result", vrnNewCallback(printHit, NULL, NULL));

  int16_t block[BLOCK_SAMPLES];
  size_t count;
  while (vrnGetResultCode(session) == VRN_RC_OK && (count = fread(block, sizeof *block, BLOCK_SAMPLES, stdin)) > 0) {
    vrnPush(session, "->audio-pcm", block, count * sizeof *block);
  }
  vrnStop(session); /* Reports a phrase that ends with the audio. */

  if (ferror(stdin)) perror("listen");
  const int failed = vrnGetResultCode(session) != VRN_RC_OK;
  if (failed) fprintf(stderr, "%s\n", vrnGetErrorMessage(session));
  vrnRelease(session);
  return failed || ferror(stdin) ? EXIT_FAILURE : EXIT_SUCCESS;
}
