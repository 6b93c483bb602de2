// The fields of a stored record are a file format. A round trip cannot see a change to them, so they are pinned here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/container/fields.h"
#include "core/container/type_table.h"

namespace vrn {
namespace {

// u16[4] is an array whose length is field 4, u32x2 two inline elements, and 3*f32 three like fields in a row.
constexpr std::pair<const char*, const char*> kLayouts[] = {
    {"arrayS2D", "u32x2 u32 u16[1] ndim(0,2)"},
    {"dataflow/bin/chan", "u8[2] u8[3] 2*u32"},
    {"dataflow/bin/config",
     "dataflow/bin/conn[5] dataflow/bin/elem[6] dataflow/bin/chan[7] dataflow/bin/chan[8] dataflow/bin/set[9] "
     "5*u32"},
    {"dataflow/bin/conn", "2*dataflow/bin/port"},
    {"dataflow/bin/elem", "u8[2] u8[3] 2*u32"},
    {"dataflow/bin/port", "2*u32"},
    {"dataflow/bin/set", "u8[3] u8[4] u8[5] 3*u32"},
    {"denoise/fft", "4*u16 f32[1] u32[2] f32[3]"},
    {"denoise/fmmse",
     "5*u16 f32 11*u16 3*u32 u8 u32 2*f32 u16 7*f32 u16 u8 2*u16 f32[7] f32[8] f32[9] f32[10] f32[11] f32[12] "
     "f32[13] f32[14] f32[15] f32[16] f32[17] f32[18] f32[19] 6*f32 denoise/fmmseparams[33] u8[34] u8[35]"},
    {"denoise/fmmseparams", "u32 3*f32 3*u8 4*f32"},
    {"efsdet1", "16*u16 5*u32 2*u16 3*u8"},
    {"fbank/fconstant3", "2*f32 12*u16 f32 f32[7] 4*f32[11] u16[9] f32[10] 2*f32[4]"},
    {"fbank/iconstant2", "2*f32 13*u16 u16[7] u16[9] u16[12] u16[10] u16[11] 2*u16[4] u16[13]"},
    {"fcontext/def", "5*u32 fcontext/pipe[4]"},
    {"fcontext/pipe", "3*u32 u64"},
    {"fsdet3", "f32 8*u16 4*u32 2*u8 4*u16 2*u32"},
    {"keyed/codestream", "u32 addr64 u8[4] stream[5] 2*u32"},
    {"keyed/double", "u8[3] f64[4] 3*u32"},
    {"keyed/float", "u8[3] f32[4] 3*u32"},
    {"keyed/object", "u8[3] u8[4] 3*u32"},
    {"keyed/s16", "u8[3] u16[4] 3*u32"},
    {"keyed/s32", "u8[3] u32[4] 3*u32"},
    {"keyed/s64", "u8[3] u64[4] 3*u32"},
    {"keyed/stream", "u32 u8[3] stream[4] 2*u32"},
    {"keyed/string", "u8[3] u8[4] 3*u32"},
    {"keyed/string/array", "u8[5] u8[6] u32[3] 4*u32"},
    {"mfccdd/constant", "2*f32 16*u16 f32[8] f32[11] f32[10] 4*f32[15] u16[12] u16[13] f32[14]"},
    {"mfccdd/iconstant", "2*f32 17*u16 u16[8] u16[11] u16[12] f32[12] u16[10] u16[16] u16[13] u16[14] f32[15]"},
    {"mfccdd/iconstant5",
     "2*f32 18*u16 u16[8] u16[11] u16[12] u32[12] u16[10] u16[16] u16[13] u16[14] u16[15] u16[19]"},
    {"mfccdd/iconstant6",
     "2*f32 18*u16 u16[8] u16[11] u16[12] u32[12] u16[10] u16[16] u16[13] u16[14] u16[15] u16[19] u16"},
    {"mfccdd/ivariable3", "2*u32 2*u16"},
    {"mfccdd/variable", "2*u32 u16 2*f32"},
    {"modfeature/cepstrum", "u16[5] u16[4] f32 3*u16"},
    {"modfeature/filter", "u16[7] u16[8] 2*u16[9] u16[10] 2*u32 5*u16"},
    {"modfeature/lib/log", "u16[1] 2*u16 u8"},
    {"modfeature/psd", "u16[4] u16[8] f64 u32 5*u16"},
    {"oneint", "u32"},
    {"pmvdr/fconstant", "18*u16 f32[3] f32[9] f32[12] u16[16] f32[16] u16[16] 2*f32[17]"},
    {"pmvdr/iconstant", "24*u16 u16[4] u32[11] u32[14] u16[18] u32[18] u16[18] 2*u16[19] u16[20]"},
    {"raw", "u8[1] u32"},
    {"snr/snr1", "f32 u32 f32[1] 12*f32 4*u32 3*f32[17] 9*f32"},
    {"wave", "u32 u16[0] u32 f32[2]"},
};

std::string spell(const CntrField& field) {
  // In the order of CntrKind.
  constexpr const char* kElements[] = {"u8",  "u8",   "u16", "u16", "u32",    "u32", "f32", "f32",    "f64",
                                       "f64", "ndim", "",    "",    "layers", "u64", "u64", "stream", "addr64"};
  const std::string element = field.elementType ? field.elementType->name : kElements[field.kind];
  const std::string count = std::to_string(field.count);
  if (isViewKind(field.kind)) return element + "(" + count + "," + std::to_string(field.dataField) + ")";
  if (isArrayKind(field.kind)) return element + "[" + count + "]";
  return field.count == 1 ? element : element + "x" + count;
}

std::string spell(const CntrType& type) {
  std::vector<std::pair<int, std::string>> runs;
  for (const CntrField& field : fieldsOf(type)) {
    if (runs.empty() || runs.back().second != spell(field)) runs.emplace_back(0, spell(field));
    ++runs.back().first;
  }
  std::string text;
  for (const auto& [count, field] : runs) {
    text += (text.empty() ? "" : " ") + (count > 1 ? std::to_string(count) + "*" : "") + field;
  }
  return text;
}

TEST(StoredLayouts, AreThoseThatExistingFilesHave) {
  for (const auto& [name, layout] : kLayouts) {
    const CntrType* type = Cntr_Find(nullptr, name);
    ASSERT_TRUE(type) << name;
    EXPECT_EQ(spell(*type), layout) << name;
  }
}

}  // namespace
}  // namespace vrn
