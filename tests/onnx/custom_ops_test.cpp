/*
 * Runs one-operator graphs through the ONNX runtime and compares the SlicePE and Dequant operators
 * with values worked out here. Operator opens a session for a named graph, give() adds inputs by
 * name, and run() returns the output "y" as floats. Errors on that path become exceptions carrying
 * the runtime's text, so the tests can match refusals by message.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "nn/onnx/session.h"
#include "onnx/graphs.h"
#include "support/counting_heap.h"

namespace vrn {
namespace {

using testing::HasSubstr;

// Runs a graph of one operator. A failure is thrown, with the runtime's text.
class Operator {
 public:
  explicit Operator(const std::string& name) {
    if (!onnxLoad()) throw std::runtime_error("no runtime");
    const RcPtr<CntrObj> model = test::graph(name);
    const OnnxOptions options{.logLevel = ORT_LOGGING_LEVEL_FATAL, .intraOpThreads = 1};
    check(session_.open("test", options, valuesOf(*model->as<KeyedStream>()), model));
  }

  // Takes a named vector, not a temporary, so the caller still owns the values when run() is
  // called. The name is kept as a bare pointer and must live as long; the tests pass literals.
  template <typename T>
  Operator& give(const char* name, std::vector<T>& values) {
    check(session_.wrap(std::span(values), std::array{std::ssize(values)}, tensors_.emplace_back()));
    names_.push_back(name);
    inputs_.push_back(tensors_.back().get());
    return *this;
  }

  std::vector<float> run(size_t count) {
    OnnxValuePtr output;
    std::span<const float> values;
    check(session_.run(names_, inputs_, "y", output));
    check(tensorValues(output.get(), "y", count, values));
    // Copies the values out while output, which owns the tensor, is still alive.
    return {values.begin(), values.end()};
  }

 private:
  static void check(OrtStatus* status) {
    if (const Status checked = onnxCheckStatus(status); !checked.ok())
      throw std::runtime_error(std::string(checked.message()));
  }

  // Declared before the tensors, so it is destroyed after them.
  OnnxSession session_;
  std::vector<OnnxValuePtr> tensors_;
  std::vector<const char*> names_;
  std::vector<const OrtValue*> inputs_;
};

auto FailsWith(const char* text) { return testing::ThrowsMessage<std::runtime_error>(HasSubstr(text)); }

std::vector<float> slicePE(int64_t first, int64_t last, size_t count) {
  std::vector<int64_t> start{first};
  std::vector<int64_t> end{last};
  return Operator("slice_pe").give("start", start).give("end", end).run(count);
}

TEST(SlicePE, GivesRowsOfTheBackwardTable) {
  const std::vector<float> rows = slicePE(4900, 4903, 18);
  for (int row = 0; row < 3; ++row) {
    for (int pair = 0; pair < 3; ++pair) {
      // The table runs backward: row 4900 holds position 99, and 4903 would hold 96. Each row has
      // three sine and cosine pairs, so three rows make 18 values.
      const double angle = (99 - row) / std::pow(10000.0, pair / 3.0);
      EXPECT_NEAR(rows[6 * row + 2 * pair], std::sin(angle), 1e-5);
      EXPECT_NEAR(rows[6 * row + 2 * pair + 1], std::cos(angle), 1e-5);
    }
  }
  EXPECT_NO_THROW(slicePE(5, 5, 0));
  EXPECT_THAT([] { slicePE(5, 4, 0); }, FailsWith("5 to 4 is not a range"));
  // The distance between these ends does not fit into an int64_t, yet the range must still be
  // refused.
  EXPECT_THAT([] { slicePE(INT64_MIN, INT64_MAX, 0); }, FailsWith("is not a range"));
}

// 3 x 7 codes end inside a byte at every width.
TEST(Dequant, UnpacksEveryWidthAlongBothAxes) {
  const test::CountingHeap heap;
  std::mt19937 random(1);
  for (const int bits : {4, 5, 6}) {
    for (const int axis : {0, 1}) {
      // Rounds up to whole bytes: 21 codes of 5 bits are 105 bits, which take 14 bytes.
      std::vector<uint8_t> bytes((21 * bits + 7) / 8);
      for (uint8_t& byte : bytes) byte = random();
      std::vector<float> scales{1, 10, -2, 0.5, 3, 7, 0.25};
      std::vector<float> offsets{0, 0.5, 9, -1, 2, 4, 8};
      scales.resize(axis == 0 ? 3 : 7);
      offsets.resize(scales.size());

      std::vector<float> expected;
      for (int x = 0; x < 21; ++x) {
        int code = 0;
        // Codes are packed from the highest bit down. At 5 bits, code 1 takes the low three bits
        // of byte 0 and then the top two of byte 1.
        for (int bit = x * bits; bit < (x + 1) * bits; ++bit) code = 2 * code + (bytes[bit / 8] >> (7 - bit % 8) & 1);
        const int channel = axis == 0 ? x / 7 : x % 7;
        expected.push_back(code * scales[channel] + offsets[channel]);
      }
      // Captures by reference, so each call builds a new operator from the vectors as they are by
      // then.
      const auto run = [&] {
        Operator dequant(format("dequant_%i_%i", bits, axis).c_str());
        return dequant.give("codes", bytes).give("scales", scales).give("offsets", offsets).run(21);
      };
      EXPECT_EQ(run(), expected) << bits << " bits, axis " << axis;

      offsets.pop_back();
      EXPECT_THAT(run, FailsWith("Dequant: offsets must have"));
      // offsets is still one short here, so the message about codes also shows which input is
      // checked first.
      bytes.pop_back();
      EXPECT_THAT(run, FailsWith("Dequant: codes must have"));
    }
  }
}

TEST(Dequant, RefusesAttributesThatMakeNoSense) {
  const test::CountingHeap heap;
  // No input is given: bad attributes already fail while the session opens.
  EXPECT_THAT([] { Operator("dequant_seven_bits"); }, FailsWith("bits must be 4, 5 or 6, not 7."));
  EXPECT_THAT([] { Operator("dequant_no_columns"); }, FailsWith("dim is no shape for axis 1."));
  EXPECT_THAT([] { Operator("dequant_zero"); }, FailsWith("dim is no shape for axis 0."));
  EXPECT_THAT([] { Operator("dequant_no_axis"); }, FailsWith("axis"));
}

}  // namespace
}  // namespace vrn
