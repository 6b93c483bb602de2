/*
 * Runs vector elements by type name against rows of inputs and hand-computed results, and checks
 * the messages that refuse bad settings. Inputs and results travel as byte strings, so one table
 * can mix 16-bit and 32-bit values. Two further tests look at timing: when a changed size takes
 * effect, and how a constant operand is replaced between pushes.
 */
#include <cmath>

#include "core/records/basic.h"
#include "dsp/fixed/fixed_math.h"
#include "support/element_rig.h"

namespace vrn::test {
namespace {

using Settings = BinBuilder::Settings;

std::string s16(const std::vector<int16_t>& values) { return bytesOf(values); }
std::string s32(const std::vector<int32_t>& values) { return bytesOf(values); }
std::string u32(const std::vector<uint32_t>& values) { return bytesOf(values); }

Settings sized(int count, int source, int result, Settings more) {
  // The sizes stand ahead of the row's own settings, which may add element-size-in:0 to give one
  // input a different width from src-element-size.
  more.insert(more.begin(), {{"vector-size", count}, {"src-element-size", source}, {"dst-element-size", result}});
  return more;
}

RcPtr<CntrObj> logTable() {
  auto log = newRecord<LogTableRecord>();
  const std::span table = allocateArray(log->table, log->size, 1024);
  // Entry i is ln(1 + i/1024) in units of 1/1024: entry 512 is 1024 * ln 1.5 = 415.2, stored as
  // 415. The divisor must be a double, since integer division would make all entries 0.
  for (size_t i = 0; i < table.size(); ++i) table[i] = saturate16(std::round(1024 * std::log1p(i / 1024.0)));
  return makeObject(std::move(log));
}

TEST(VectorArithmetic, GivesTheResultsWorkedOutByHand) {
  // In the first row 1+2+3+4 is negated to -10 and shifted to -5, while -1 becomes 1 and shifts to
  // 1, so a half rounds up. In the first entropy row an all-zero vector gives the full 4096, a
  // lone 9 gives 0, and two equal values out of three give 4096 * ln 2 / ln 3 = 2584.
  const struct {
    const char* type;
    Settings settings;
    std::vector<std::string> inputs;
    std::string expected;
  } cases[] = {
      // clang-format off
      {"pointwise1-add", sized(4, 2, 2, {{"right-shift", 1}, {"negate:0", 1}}), {s16({1, 2, 3, 4, -1, 0, 0, 0})}, s16({-5, 1})},
      {"pointwise1-add", sized(3, 4, 4, {{"right-shift", 2}}), {s32({INT32_MAX, INT32_MAX, 2})}, s32({1 << 30})},
      {"pointwise1-add", sized(1, 2, 4, {{"right-shift", 40}}), {s16({5, -5})}, s32({0, -1})},
      {"pointwise2-add", sized(2, 2, 2, {{"right-shift", 0}}), {s16({1, 32767}), s16({2, 1})}, s16({3, -32768})},
      {"pointwise2-add", sized(1, 2, 4, {{"right-shift", 0}, {"negate:0", 1}}), {s16({7}), s16({2})}, s32({-5})},
      {"pointwise2-add", sized(1, 4, 4, {{"right-shift", 1}, {"negate:1", 1}}), {s32({INT32_MIN}), s32({2})}, s32({-(1 << 30) - 1})},
      {"pointwise2-add", sized(1, 2, 2, {{"right-shift", 1}, {"negate:0", 1}, {"negate:1", 1}}), {s16({1}), s16({2})}, s16({-2})},
      {"pointwise2-mul", sized(1, 2, 2, {{"right-shift", -2}}), {s16({3}), s16({5})}, s16({60})},
      {"pointwise2-mul", sized(1, 2, 4, {{"right-shift", 8}, {"element-size-in:0", 4}}), {s32({1 << 30}), s16({-256})}, s32({-(1 << 30)})},
      {"pointwise2-mul", sized(5, 2, 2, {{"right-shift", 0}, {"invert:1", 1}}), {s16({7, -7, 1, -1, 0}), s16({2, 2, 0, 0, 0})}, s16({3, -3, 32767, -32768, 0})},
      {"pointwise2-mul", sized(2, 2, 4, {{"right-shift", -16}, {"invert:1", 1}}), {s16({-32768, 1}), s16({-1, 3})}, s32({INT32_MAX, 21845})},
      {"vecscalar-shift", sized(1, 2, 4, {{"scale", 0.5}}), {s16({-5, -5, 5, -5}), s16({3, -3, 100, -100})}, s32({-20, -3, 0, -1})},
      {"pointwise1-sqrt", {{"vector-size", 3}}, {u32({15, 16, UINT32_MAX})}, s16({3, 4, -1})},
      {"pointwise1-square", {{"vector-size", 2}}, {s16({3, -1})}, u32({9, 65535U * 65535U})},
      {"pointwise1-entropy", {{"vector-size", 3}}, {u32({0, 0, 0, 0, 9, 0, 5, 5, 0})}, s16({4096, 0, 2584})},
      {"pointwise1-entropy", {{"vector-size", 1}, {"invert:0", 1}}, {u32({0, 7})}, s16({0, 4096})},
      {"pointwise1shift-log", {{"vector-size", 2}, {"config", logTable()}}, {u32({0, 1, 1, 4}), s16({0, 2})}, s16({-32768, 0, 1419, 2839})},
      // clang-format on
  };
  for (int row = 0; const auto& [type, settings, inputs, expected] : cases) {
    ElementRig rig(type, settings);
    rig.run(inputs);
    // Both sides are read as 16-bit values whatever the row's output width, so a 32-bit result is
    // compared as two halves, and the unsigned root 65535 appears as -1.
    EXPECT_EQ(rig.take<int16_t>(), valuesIn<int16_t>(expected)) << type << ", row " << row;
    ++row;
  }
}

TEST(VectorArithmetic, SaysWhatIsWrongWithItsSettings) {
  const std::tuple<const char*, Settings, const char*> cases[] = {
      {"pointwise1-sqrt", {{"vector-size", 0}}, "5 vector-size must be > 0, not 0."},
      {"pointwise1-add", {{"src-element-size", 3}}, "5 src-element-size must be 2 or 4, not 3."},
      {"pointwise2-mul", {{"right-shift", -64}}, "5 -64 < right-shift < 64 is required, not -64."},
      {"pointwise2-add", sized(1, 2, 2, {}), "11 Configuration for \"right-shift\" not found."},
      {"pointwise2-mul",
       {{"vector-size", 1}, {"dst-element-size", 2}, {"right-shift", 0}, {"element-size-in:0", 2}},
       "11 Configuration for \"src-element-size\" not found."},
      {"pointwise1-lpf",
       {{"vector-size", 1}, {"coeff:0", 0.5}, {"scale", 0}},
       "3 exp:0 == 1 is not supported for scale == 0"},
      {"pointwise1-ave", {{"filter-scale", RcPtr<CntrObj>()}}, "11 filter-scale must not be NULL"},
      {"pointwise1-ave",
       {{"filter-scale", makeKeyed("k", std::vector{1.0})},
        {"filter-time-constant", makeKeyed("k", std::vector<int16_t>{1, 2})}},
       "3 filter-time-constant length (2) != scale length (1)"},
      {"pointwise1-ave",
       {{"filter-scale", makeKeyed("k", std::vector{1.0})},
        {"filter-time-constant", makeKeyed("k", std::vector<int16_t>{0})}},
       "3 filter-time-constant must be >= 1, not 0."},
      {"error-init", {}, "11 Template slot has not been initialized."},
      {"error-init", {{"return-code", 3}, {"error-message", "100%s"}}, "3 100%s"},
      {"error-init", {{"return-code", 0}}, "ok"},
  };
  for (const auto& row : cases) {
    // Construction and init() both run inside the lambda, so a refusal from either counts. The
    // text is a status number, a space and the message: return-code 3 with "100%s" gives "3
    // 100%s", with the percent sign untouched.
    EXPECT_EQ(refusalOf([&] { ElementRig(std::get<0>(row), std::get<1>(row)).init(); }), std::get<2>(row));
  }
}

TEST(VectorArithmetic, NewSizesWaitForTheNextInitialisation) {
  ElementRig rig("pointwise1-add", sized(2, 2, 2, {{"right-shift", 0}}));
  rig.init();
  rig.set("e.vector-size", 4).set("e.dst-element-size", 4);
  // The sizes read by init() still hold: 1+2 = 3 and 3+4 = 7. Under the new ones a single 32-bit
  // 10 would come out.
  EXPECT_EQ(rig.push<int16_t>({1, 2, 3, 4}).take<int16_t>(), (std::vector<int16_t>{3, 7}));
  rig.finish();
  // From here the four samples form one vector, summed to 10 as a 32-bit value.
  rig.init();
  EXPECT_EQ(rig.push<int16_t>({1, 2, 3, 4}).take<int32_t>(), std::vector{10});
}

RcPtr<CntrObj> matrix(uint32_t rows, uint32_t columns) {
  auto record = newRecord<ArrayS2D>();
  record->dimensions[0] = rows;
  record->dimensions[1] = columns;
  std::ranges::fill(allocateArray(record->values, record->count, rows * columns), 100);
  return makeObject(std::move(record));
}

TEST(ConstantVector, IsOfferedAgainAndAgainAndCanBeReplaced) {
  ModelRig rig;
  rig.input("in").output("out");
  rig.add("bias", "constant-vector", {{"config", makeKeyed("k", std::vector<int16_t>{10, 20})}});
  rig.add("sum", "pointwise2-add", sized(2, 2, 2, {{"right-shift", 0}}));
  rig.chain({"in", "sum", "out"}).connect("bias", "sum.in:1");
  // Six samples make three vectors of two, and the same {10, 20} is added to each: 1+10, 2+20,
  // 3+10 and so on.
  EXPECT_EQ(rig.push<int16_t>({1, 2, 3, 4, 5, 6}).take<int16_t>(), (std::vector<int16_t>{11, 22, 13, 24, 15, 26}));

  rig.set("bias.config", matrix(2, 1));
  // With neither one row nor one column the matrix is refused, and the 2 x 1 matrix stays in
  // force: the next push gives 1+100 and 2+100.
  EXPECT_EQ(refusalOf([&] { rig.set("bias.config", matrix(3, 4)); }),
            "5 config must be a row or a column vector, not a3 x 4 matrix.");
  EXPECT_EQ(rig.push<int16_t>({1, 2}).take<int16_t>(), (std::vector<int16_t>{101, 102}));

  rig.finish();
  rig.set("bias.config", matrix(1, 3));
  // Three values in a row pass the shape check in set(), but the sum works on vectors of two, so
  // the mismatch surfaces at the push.
  EXPECT_EQ(refusalOf([&] { rig.push<int16_t>({1, 2}); }).substr(0, 2), "9 ");
}

}  // namespace
}  // namespace vrn::test
