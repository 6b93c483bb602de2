// make-vad: writes a voice-activity task model, for `orrivox -v -t MODEL`.
#include <cstdio>

#include "make_vad/vad_model.h"
#include "session/builtin_elements.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "-o") {
    std::fputs("usage: make-vad -o MODEL\n", stderr);
    return 2;
  }
  try {
    vrn::dataFlowRegisterAll();
    vrn::ModelBuilder model("vad");
    vrn::buildVadModel(model);
    model.save(argv[2]);
  } catch (const vrn::ModelError& error) {
    std::fprintf(stderr, "ERROR: %s\n", error.what());
    return 1;
  }
  return 0;
}
