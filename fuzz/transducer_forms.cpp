// The stored forms of transducers: the tagged stream objects of every kind, the records that task models keep, and
// the AT&T and graph texts.
#include "bytes_file.h"
#include "core/container/codec.h"
#include "core/stream/memory_streams.h"
#include "support/lm_text.h"
#include "support/streams.h"
#include "targets.h"
#include "zarn/base/hash_text.h"
#include "zarn/base/symbol_table_io.h"
#include "zarn/classes/class_forms.h"
#include "zarn/graph/dot_text.h"
#include "zarn/graph/walk.h"
#include "zarn/io/zarn_io.h"
#include "zarn/nano/nano_forms.h"
#include "zarn/text/att_text.h"

namespace vrn::fuzz {
namespace {

// Every question a search asks of the arcs of the first few thousand states: class references can make far more.
void walkSome(const zarn_trans& t) {
  constexpr size_t kMostStates = 4000;
  Vector<uint32_t> states(zarn_start_states(t).begin(), zarn_start_states(t).end());
  StateMarks seen;
  // A record may leave its tables to its user, and then the labels have no texts.
  const bool labelled = zarn_input_symbols(t) && zarn_output_symbols(t);
  for (const uint32_t start : states) seen.mark(start);
  for (size_t at = 0; at < states.size() && at < kMostStates; ++at) {
    for (const uint32_t arc : zarn_arcs_out(t, states[at])) {
      if (labelled) expect(zarn_arc_ilabel_text(t, arc) && zarn_arc_olabel_text(t, arc));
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

// Writes the transducer and reads that back. A reader may put what it reads in order (the nano reader sorts the arcs),
// so from then on a write and a read give the same bytes again.
void expectStableStream(const zarn_trans& t) {
  ZarnCode code = kZarnOk;
  const std::string first = written(t, code);
  if (code != kZarnOk) return;  // A kind that cannot write all it holds says so.
  const auto readBack = [&](const std::string& bytes) {
    const RcPtr<ByteStream> stream = streamFromString(bytes);
    const TransPtr back = zarn_read(*stream, code, nullptr, nullptr, 0);
    expect(back != nullptr);
    return back;
  };
  const std::string second = written(*readBack(first), code);
  expect(code == kZarnOk && written(*readBack(second), code) == second);
}

// A record of a nano transducer, and a transducer over that record, which must hold what the first one held.
void expectNanoRecord(const zarn_trans& t) {
  RecordPtr<ZarnNanoRom> rom;
  if (zarn_nano_to_rom(t, rom) != kZarnOk) return;
  RcPtr<nanotrans> overRom;
  expect(zarn_nano_from_rom(*rom, overRom, nullptr, nullptr) == kZarnOk);
  expect(overRom->numStates() == t.numStates() && overRom->numArcs() == t.numArcs());
  walkSome(*overRom);
}

Complaint hashTable(std::string_view bytes) {
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  const ZarnOr<Owned<uhash>> read = readTaggedHash(*stream);
  if (!read.ok()) {
    expect(failed(read.status()));
    return zarn_error_kind_text(read.status().code());
  }
  const Owned<uhash>& table = *read;
  const RcPtr<ByteStream> first = streamFromCircularBuffer(1 << 12, 1 << 26);
  expect(zarn_uhash_write(*table, *first) == kZarnOk);
  const std::string written = test::readAll(*first);
  const RcPtr<ByteStream> again = streamFromString(written);
  const ZarnOr<Owned<uhash>> back = readTaggedHash(*again);
  expect(back.ok() && *back && (*back)->size() == table->size());
  return {};
}

// A transducer of any kind read from the bytes, with a little of it walked and described; null, with the code that
// says why, when they hold none.
TransPtr readAndWalk(std::string_view bytes, ZarnCode& code) {
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  TransPtr t = zarn_read(*stream, code, nullptr, nullptr, 0);
  if (!t) {
    expect(code != kZarnOk);
    return t;
  }
  walkSome(*t);
  zarn_describe(*t);
  zarn_memory_size(*t);
  return t;
}

}  // namespace

Complaint streams(std::string_view bytes) {
  ZarnCode code = kZarnOk;
  const TransPtr t = readAndWalk(bytes, code);
  if (!t) return hashTable(bytes);
  if (t->kind() == TransKind::Class) return {};  // The class target has the round trips of these.
  expectStableStream(*t);
  if (t->kind() == TransKind::Nano) expectNanoRecord(*t);
  return {};
}

Complaint records(std::string_view bytes) {
  const StatusOr<RcPtr<CntrObj>> unpacked =
      unpackObject({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (!unpacked.ok()) return Complaint(unpacked.status().message());
  const RcPtr<CntrObj>& object = *unpacked;
  if (const ZarnNanoRom* rom = object->as<ZarnNanoRom>()) {
    RcPtr<nanotrans> t;
    if (const ZarnCode code = zarn_nano_from_rom(*rom, t, nullptr, nullptr); code != kZarnOk) {
      return zarn_error_kind_text(code);
    }
    walkSome(*t);
    if (rom->tablesIncluded != 0) expectStableStream(*t);  // The stream form of one without needs them to read.
    return {};
  }
  if (const ZarnClassRom* rom = object->as<ZarnClassRom>()) {
    RcPtr<classtrans2> t;
    if (const ZarnCode code = zarn_classtrans2_from_rom(*rom, t, nullptr, nullptr); code != kZarnOk) {
      return zarn_error_kind_text(code);
    }
    walkSome(*t);
    return {};
  }
  if (const ZarnSymtabImage* image = object->as<ZarnSymtabImage>()) {
    const ZarnOr<RcPtr<SymbolTable>> read = symtabFromImage(*image);
    if (!read.ok()) return "damaged table";
    const RcPtr<SymbolTable>& table = *read;
    for (uint64_t id = 0; id < table->count(); ++id) expect(table->text(static_cast<uint32_t>(id)) != nullptr);
    return {};
  }
  return "not a transducer record";
}

Complaint graphtext(std::string_view input) {
  test::QuietConsole quiet;
  const uint8_t form = input.empty() ? 0 : static_cast<uint8_t>(input[0]) % 3;
  const std::string_view text = input.empty() ? input : input.substr(1);
  String error;
  if (form == 1) {
    const BytesFile file(text);
    RcPtr<nanotrans> t;
    const ZarnCode code = zarn_nano_read_att(t, file.path(), 8, nullptr, nullptr, error);
    if (code != kZarnOk) return zarn_error_kind_text(code);
    walkSome(*t);
    expectStableStream(*t);
    return {};
  }
  RcPtr<dynatrans> t;
  if (form == 0) {
    t = zarn_read_att_text(text, nullptr, nullptr, error);
  } else {
    const ZarnCode code = zarn_read_dot_text(t, error, text, nullptr, nullptr);
    expect((code == kZarnOk) == (t != nullptr));
  }
  if (!t) {
    expect(!error.empty());
    return std::string(error);
  }
  walkSome(*t);
  // What was read writes as text that reads back as the same text.
  constexpr int kBits = 8;
  String first;
  String second;
  RcPtr<dynatrans> back;
  if (form == 0) {
    if (zarn_att_text(*t, kBits, first) != kZarnOk) return {};  // A label with a blank has no AT&T text.
    back = zarn_read_att_text(first, nullptr, nullptr, error);
    expect(back && zarn_att_text(*back, kBits, second) == kZarnOk);
  } else {
    expect(zarn_dot_text(*t, kBits, first) == kZarnOk);
    expect(zarn_read_dot_text(back, error, first, nullptr, nullptr) == kZarnOk);
    expect(zarn_dot_text(*back, kBits, second) == kZarnOk);
  }
  expect(first == second);
  return {};
}

Complaint classes(std::string_view bytes) {
  ZarnCode code = kZarnOk;
  const TransPtr t = readAndWalk(bytes, code);
  if (!t) return zarn_error_kind_text(code);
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
