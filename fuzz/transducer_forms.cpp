// The stream form of the class transducer, whose nested objects and class references come from the bytes.
#include "core/stream/memory_streams.h"
#include "support/streams.h"
#include "targets.h"
#include "zarn/classes/class_forms.h"
#include "zarn/graph/walk.h"
#include "zarn/io/zarn_io.h"

namespace vrn::fuzz {
namespace {

// Every question a search asks of the arcs of the first few thousand states: class references can make far more.
void walkSome(const zarn_trans& t) {
  constexpr size_t kMostStates = 4000;
  Vector<uint32_t> states(zarn_start_states(t).begin(), zarn_start_states(t).end());
  StateMarks seen;
  for (const uint32_t start : states) seen.mark(start);
  for (size_t at = 0; at < states.size() && at < kMostStates; ++at) {
    for (const uint32_t arc : zarn_arcs_out(t, states[at])) {
      expect(zarn_arc_ilabel_text(t, arc) && zarn_arc_olabel_text(t, arc));
      zarn_arc_ilabel(t, arc);
      zarn_arc_olabel(t, arc);
      zarn_arc_weight(t, arc);
      zarn_arc_next_is_final(t, arc);
      const uint32_t next = zarn_arc_next_state(t, arc);
      if (seen.mark(next)) states.push_back(next);
    }
  }
}

std::string written(const zarn_trans& t, ZarnCode& code) {
  const RcPtr<ByteStream> stream = streamFromCircularBuffer(1 << 12, 1 << 26);
  code = zarn_write(t, *stream);
  return test::readAll(*stream);
}

}  // namespace

Complaint classes(std::string_view bytes) {
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  ZarnCode code = kZarnOk;
  const TransPtr t = zarn_read(*stream, code, nullptr, nullptr, 0);
  if (!t) {
    expect(code != kZarnOk);
    return zarn_error_kind_text(code);
  }
  walkSome(*t);
  zarn_describe(*t);
  zarn_memory_size(*t);
  if (!zarn_is_classtrans2(t.get()) || static_cast<classtrans2&>(*t).embedded()) return {};

  // What was taken writes, reads back and writes the same bytes again. A record, where one can be made (one with a
  // lookahead index cannot), makes a transducer too.
  const std::string first = written(*t, code);
  expect(code == kZarnOk);
  const RcPtr<ByteStream> again = streamFromString(first);
  const TransPtr back = zarn_read(*again, code, nullptr, nullptr, 0);
  expect(back && written(*back, code) == first);
  RecordPtr<ZarnClassRom> rom;
  if (zarn_classtrans2_to_rom(t.get(), rom) != kZarnOk) return {};
  RcPtr<classtrans2> overRom;
  expect(zarn_classtrans2_from_rom(*rom, overRom, nullptr, nullptr) == kZarnOk);
  walkSome(*overRom);
  return {};
}

}  // namespace vrn::fuzz
