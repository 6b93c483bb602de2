// make-vad: writes a voice-activity task model, for `orrivox -v -t MODEL`.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "make_vad/vad_model.h"
#include "session/builtin_elements.h"

constexpr int kUsageError = 2;

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "-o") {
    std::fputs("usage: make-vad -o MODEL\n", stderr);
    return kUsageError;
  }
  try {
    // The element types have to be registered before buildVadModel adds elements of those types to
    // the model.
    if (vrn::dataFlowRegisterAll() != 0) throw std::runtime_error("Cannot register the element types.");
    vrn::ModelBuilder model("vad");
    vrn::buildVadModel(model);
    // Saving comes last, so a model that could not be built writes nothing to the path; such a
    // failure exits with EXIT_FAILURE, a wrong command line with 2.
    model.save(argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-vad: %s\n", error.what());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
