// Writes the inputs that the fuzzers start from, into a folder for each target below the one given.
#include <filesystem>

#include "core/container/codec.h"
#include "make_vad/vad_model.h"
#include "support/element_samples.h"
#include "support/random_record.h"

namespace vrn::test {
namespace {

using namespace std::string_literals;

class Seeds {
 public:
  explicit Seeds(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
  }
  void add(const std::string& bytes) { writeFile(folder_ / ("seed-" + std::to_string(count_++)), bytes); }

 private:
  std::filesystem::path folder_;
  int count_ = 0;
};

void addModels(Seeds seeds) {
  ModelBuilder detector("vad");
  buildVadModel(detector);
  seeds.add(detector.bytes());
  seeds.add(toneSpotter().bytes());

  const TempDir folder;
  for (const String& name : dataFlowTypeNames()) {
    const std::string type(name);
    const std::string outcome = refusalOf(
        [&] { seeds.add(Subject(type, completed(type, settingsFor(type, folder).value_or(Settings{}))).bytes()); });
    if (outcome != "ok") std::cout << "No model with " << type << ": " << outcome << "\n";
  }
}

void addContainers(Seeds seeds) {
  std::mt19937 random(1);
  for (const CntrType* type : Cntr_TypeList()) {
    if (!type->isDescribed()) continue;
    Vector<uint8_t> bytes;
    packObject(nullptr, CntrObj(randomRecord(*type, random)), bytes);
    seeds.add(bytesOf(bytes));
  }
}

void addTexts(Seeds seeds, std::initializer_list<std::string> texts) {
  for (const std::string& text : texts) seeds.add(text);
}

void addAll(const std::filesystem::path& root) {
  dataFlowRegisterAll();
  addModels(Seeds(root / "model"));
  addContainers(Seeds(root / "container"));

  const std::string header = "RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0\x80\x3e\0\0\0\x7d\0\0\2\0\x10\0"s;
  addTexts(Seeds(root / "wave"), {header + "data\x08\0\0\0samples."s, header + "LIST\3\0\0\0odd\0data\2\0\0\0ab"s,
                                  "NIST_1A\n   1024\n", ".snd and what follows it", "samples without a header"});

  addTexts(Seeds(root / "settings"),
           {"operating-point = 1", "decoder.delay=20 decoder.score-offset=-1.5e1 decoder.rel-beam=10",
            "window.context-before=2 net.use-extras=0", "threaded=1 push-duration-limit=0.1 push-buffer-size=64",
            "vad.mode=\"auto\" vad.trailing-silence=30 pass-through=0", "history.buffer-size=100 pad.flush-samples=1",
            "+note=\"a \\\"quoted\\\" text\" task-type=word"});

  addTexts(Seeds(root / "grammar"),
           {"g = kabo | a b;\nprior: $g -1200;\ngarbage: $g 500;",
            "d = a | b; g = x <$d%number> [kabo] {a};\0k [a] (o | s,20,90)"s,
            "// comment\nw = a%first b; /* more */ g = $w (x | $w%again);", "g = a\\ b | x;\0<k> {o}"s});
}

}  // namespace
}  // namespace vrn::test

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " folder\n";
    return 2;
  }
  vrn::test::addAll(argv[1]);
}
