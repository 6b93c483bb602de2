// Gives each target the inputs with which it once crashed, hung, leaked or ran out of memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/paths.h"
#include "targets.h"

namespace vrn::fuzz {
namespace {

void replay(const char* name, Target& target) {
  const std::filesystem::path folder = test::sourcePath("fuzz/regressions");
  ASSERT_TRUE(is_directory(folder));
  for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
    if (file.path().parent_path().filename() != name) continue;
    std::cout << file.path().filename() << std::endl;  // What goes wrong here ends the process.
    target(test::readFile(file.path()));
  }
}

TEST(FuzzFindings, ModelsWithAndWithoutThreads) { replay("model", model); }

TEST(FuzzFindings, OtherInputs) {
  replay("container", container);
  replay("wave", wave);
  replay("settings", settings);
  replay("grammar", grammar);
  replay("lmwords", lmwords);
  replay("lmtext", lmtext);
  replay("kenlm", kenlm);
  replay("arpa", arpa);
  replay("regex", regex);
  replay("semantics", semantics);
  replay("textrules", textrules);
  replay("pronunciation", pronunciation);
  replay("orthnorm", orthnorm);
  replay("lvcsr", lvcsr);
  replay("lmtrie", lmtrie);
  replay("classes", classes);
  replay("streams", streams);
  replay("records", records);
  replay("graphtext", graphtext);
  replay("tables", tables);
  replay("counts", counts);
  replay("crf", crf);
  replay("fasttext", fasttext);
  replay("bert", bert);
  replay("taskdata", taskdata);
  replay("phrases", phrases);
}

// The search has no stored findings yet; random graphs and frames stand in for them.
TEST(FuzzFindings, TheSearchTakesAnyGraphAndFrames) {
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes(random() % 400, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    lvcsr(bytes);
  }
}

// Every cut and byte flip of the stored class transducers.
TEST(FuzzFindings, TheClassFormTakesEveryDamageOfItsSeeds) {
  for (const char* seed : {"seed-tree", "seed-plain"}) {
    const std::string bytes = test::readFile(test::sourcePath("fuzz/regressions/classes/") + seed);
    ASSERT_FALSE(bytes.empty());
    for (size_t length = 0; length < bytes.size(); ++length) classes(std::string_view(bytes).substr(0, length));
    std::string damaged = bytes;
    for (size_t at = 0; at < bytes.size(); ++at) {
      for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
        damaged[at] = static_cast<char>(bytes[at] ^ flip);
        classes(damaged);
      }
      damaged[at] = bytes[at];
    }
  }
}

}  // namespace
}  // namespace vrn::fuzz
