#include "zarn/classes/class_forms.h"

#include <charconv>
#include <cinttypes>

#include "core/stream/memory_streams.h"
#include "zarn/base/hash_text.h"
#include "zarn/base/tagged.h"
#include "zarn/nano/nano_forms.h"

namespace vrn {
namespace {

constexpr ZarnCode kBadClassData = zarnCode(ZarnKind::BadData, ZarnComponent::Classtrans2);
constexpr ZarnCode kWrongKind = zarnCode(ZarnKind::BadData);
constexpr int kVersion = 3;
constexpr int kOldestVersion = -1;
constexpr size_t kMostLine = 126;
constexpr size_t kFirstImageRoom = 1024;
constexpr size_t kMostImageRoom = size_t{1} << 32;

// Holds the embedded flag of a network for the length of a write or conversion.
class EmbeddedFor {
 public:
  EmbeddedFor(zarn_trans& t, int flag) : t_(t), previous_(t.setEmbedded(flag)) {}
  ~EmbeddedFor() { t_.setEmbedded(previous_); }
  EmbeddedFor(const EmbeddedFor&) = delete;
  EmbeddedFor& operator=(const EmbeddedFor&) = delete;

 private:
  zarn_trans& t_;
  int previous_;
};

// ---- Writing ----

ZarnCode writeEmptyIndex(ByteStream& stream) { return zarn_uhash_write(uhash(), stream); }

// ---- Reading ----

// "a b" of two decimals, the first signed, as a whole line.
template <typename First, typename Second>
bool scanPair(std::string_view line, First& first, Second& second) {
  const char* end = line.data() + line.size();
  const auto [afterFirst, firstError] = std::from_chars(line.data(), end, first);
  if (firstError != std::errc{} || afterFirst == end || *afterFirst != ' ') return false;
  const auto [afterSecond, secondError] = std::from_chars(afterFirst + 1, end, second);
  return secondError == std::errc{} && afterSecond == end;
}

template <typename Number>
bool scanOne(std::string_view line, Number& number) {
  const char* end = line.data() + line.size();
  const auto [after, error] = std::from_chars(line.data(), end, number);
  return error == std::errc{} && after == end;
}

// The version from a line that begins with "version" or "x-version", or the oldest form's -1 for any other line.
bool scanVersion(std::string_view line, int& version, bool& isVersionLine) {
  isVersionLine = line.starts_with("version") || line.starts_with("x-version");
  version = kOldestVersion;
  if (!isVersionLine) return true;
  const size_t blank = line.find(' ');
  return blank != std::string_view::npos && scanOne(line.substr(blank + 1), version);
}

// The head of a nested object, whose tag must be one of those the caller expects.
ZarnCode readNestedHead(ByteStream& stream, const TaggedReadDepth& depth, String& tag) {
  if (depth.tooDeep()) return kWrongKind;
  return readZarnHead(stream, tag);
}

Owned<uhash> readIndex(ByteStream& stream, ZarnCode& code) {
  const TaggedReadDepth depth;
  String tag;
  code = readNestedHead(stream, depth, tag);
  if (code != kZarnOk) return nullptr;
  if (tag != kUhashTag) {
    code = kWrongKind;
    return nullptr;
  }
  return zarn_uhash_read_text(stream, code);
}

// A class or a main network: a nano transducer, or (where `classes` allows) a class transducer. A class that does not
// come at all is the caller's BadData.
TransPtr readNetwork(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs, int tableFlag,
                     bool classes) {
  const TaggedReadDepth depth;
  String tag;
  code = readNestedHead(stream, depth, tag);
  if (code == zarnCode(ZarnKind::BadMagic)) code = kBadClassData;
  if (code != kZarnOk) return nullptr;
  if (tag == kNanoTag) return zarn_nano_read(stream, code, inputs, outputs, tableFlag);
  if (classes && tag == kClassTag) return zarn_classtrans2_read(stream, code, inputs, outputs, tableFlag);
  code = kWrongKind;
  return nullptr;
}

// Every number in the index must name a class that came.
bool indexFits(const uhash& names, uint64_t count) {
  bool fits = true;
  names.forEach([&](const uhash::Entry& entry) { fits = fits && entry.value < count; });
  return fits;
}

}  // namespace

ZarnCode classtrans2::write(ByteStream& stream) const {
  if (!main_) return zarnCode(ZarnKind::BadParameters, ZarnComponent::Classtrans2);
  // An embedded one stores no classes, and counts none: its parent stores and counts them, and readers pass over its
  // count, so that it writes the same again when read on its own.
  const uint64_t count = embedded_ || !set_ ? 0 : set_->count();
  if (!embedded_ && set_) {
    for (const TransPtr& cls : set_->classes) {
      if (!cls) return zarnCode(ZarnKind::BadParameters, ZarnComponent::Classtrans2);
    }
  }
  zarn_io::Writer out(stream);
  writeZarnHead(out, kClassTag);
  out.print("x-version %d\n", kVersion);
  out.print("%d %" PRIu64 "\n", sorted_ ? 1 : 0, count);
  out.putU32(embedded_ ? 1 : 0);
  if (const ZarnCode code = out.finish(); code != kZarnOk) return code;
  if (!embedded_) {
    const uhash none;
    if (const ZarnCode code = zarn_uhash_write(set_ ? set_->names : none, stream); code != kZarnOk) return code;
    if (const ZarnCode code = writeEmptyIndex(stream); code != kZarnOk) return code;
  }
  {
    const EmbeddedFor flag(*main_, embedded_ ? 1 : 0);
    if (const ZarnCode code = main_->write(stream); code != kZarnOk) return code;
  }
  if (embedded_ || !set_) return kZarnOk;
  for (const TransPtr& cls : set_->classes) {
    const EmbeddedFor flag(*cls, 1);
    if (const ZarnCode code = cls->write(stream); code != kZarnOk) return code;
  }
  return kZarnOk;
}

RcPtr<classtrans2> zarn_classtrans2_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs,
                                         int tableFlag) {
  code = kBadClassData;
  String line;
  int version = kOldestVersion;
  bool isVersionLine = false;
  if (!zarn_io::readLine(stream, kMostLine, line) || !scanVersion(line, version, isVersionLine)) return nullptr;
  if (version != kOldestVersion && version != 1 && version != 2 && version != kVersion) {
    code = zarnCode(ZarnKind::UnsupportedVersion, ZarnComponent::Classtrans2);
    return nullptr;
  }
  if (isVersionLine && !zarn_io::readLine(stream, kMostLine, line)) return nullptr;
  int sorted = 0;
  uint64_t count = 0;
  if (version == kOldestVersion ? !scanOne(line, count) : !scanPair(line, sorted, count)) return nullptr;
  uint32_t embedded = 0;
  if (version == kVersion && !zarn_io::readU32(stream, embedded)) return nullptr;

  // The oldest form has no index: its classes have no names to be found by.
  Owned<uhash> names = makeOwned<uhash>();
  if (embedded == 0 && version != kOldestVersion) {
    names = readIndex(stream, code);
    if (!names) return nullptr;
    if (version >= 2 && !readIndex(stream, code)) return nullptr;
    if (version == 2) {
      uhash lowered;
      names->forEach([&](const uhash::Entry& entry) {
        lowered.insert(entry.key(), entry.value == 0 ? uhash::kMissing : entry.value - 1);
      });
      *names = std::move(lowered);
    }
  }

  const TransPtr network = readNetwork(stream, code, inputs, outputs, tableFlag, false);
  if (!network) return nullptr;
  RcPtr<nanotrans> main(static_cast<nanotrans*>(network.get()));
  if (!inputs) inputs = main->inputSymbols();
  if (!outputs) outputs = main->outputSymbols();

  RcPtr<classtrans2> ct = zarn_classtrans2_alloc();
  ct->setSortedFlag(sorted != 0);
  ct->setEmbedded(embedded != 0 ? 1 : 0);
  if (embedded != 0) {
    // A member of a tree: its parent gives it the classes.
    ct->joinClasses(nullptr, false);
    code = ct->adoptMain(std::move(main));
    return code == kZarnOk ? ct : nullptr;
  }

  // Classes are read as they come, so a count that the data does not back costs nothing.
  ClassSet& set = *ct->classSet();
  for (uint64_t c = 0; c < count; ++c) {
    TransPtr cls = readNetwork(stream, code, inputs, outputs, tableFlag, true);
    if (!cls) return nullptr;
    if (cls->kind() == TransKind::Class) {
      auto* nested = static_cast<classtrans2*>(cls.get());
      if (!nested->classSet()) nested->joinClasses(ct->classSet(), true);
    }
    set.classes.push_back(std::move(cls));
    set.weights.push_back(0);
  }
  if (!indexFits(*names, count)) {
    code = kBadClassData;
    return nullptr;
  }
  set.names = std::move(*names);
  ++set.namesEpoch;
  code = ct->adoptMain(std::move(main));
  return code == kZarnOk ? ct : nullptr;
}

// ---- The record ----

ZarnCode zarn_classtrans2_to_rom(zarn_trans* t, RecordPtr<ZarnClassRom>& rom) {
  rom = nullptr;
  if (!zarn_is_classtrans2(t)) return zarnCode(ZarnKind::NotSupported, ZarnComponent::Classtrans2);
  auto& ct = static_cast<classtrans2&>(*t);
  if (!ct.main()) return zarnCode(ZarnKind::BadParameters, ZarnComponent::Classtrans2);
  RecordPtr<ZarnClassRom> made = newRecord<ZarnClassRom>();
  if (const ZarnCode code = zarn_nano_fill_rom(*ct.main(), made->main); code != kZarnOk) return code;

  const ClassSet* set = ct.classSet();
  const uint64_t count = set ? set->count() : 0;
  if (count > UINT32_MAX) return zarnCode(ZarnKind::TooLargeForRom, ZarnComponent::Classtrans2);
  const auto classes = allocateArray(made->classes, made->classCount, count);
  const auto nested = allocateArray(made->nested, made->classCount, count);
  const auto sorted = allocateArray(made->classSorted, made->classCount, count);
  for (uint64_t c = 0; c < count; ++c) {
    zarn_trans* cls = set->classes[c].get();
    if (!cls) return zarnCode(ZarnKind::BadParameters, ZarnComponent::Classtrans2);
    sorted[c] = zarn_is_sorted(*cls) ? 1 : 0;
    zarn_trans* network = cls;
    if (zarn_is_classtrans2(cls)) {
      nested[c] = 1;
      network = static_cast<classtrans2*>(cls)->main().get();
      if (!network) return zarnCode(ZarnKind::BadParameters, ZarnComponent::Classtrans2);
    }
    const EmbeddedFor flag(*network, 1);
    if (const ZarnCode code = zarn_nano_fill_rom(*network, classes[c]); code != kZarnOk) return code;
  }

  // The whole index, however long.
  const RcPtr<ByteStream> image = streamFromCircularBuffer(kFirstImageRoom, kMostImageRoom);
  const uhash none;
  if (const ZarnCode code = zarn_uhash_write(set ? set->names : none, *image); code != kZarnOk) return code;
  String bytes;
  char piece[4096];
  for (size_t got = 0; (got = streamRead(*image, piece, 1, sizeof piece)) > 0;) bytes.append(piece, got);
  if (bytes.size() > UINT32_MAX) return zarnCode(ZarnKind::TooLargeForRom, ZarnComponent::Classtrans2);
  setArray(made->image, made->imageSize, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  made->sorted = ct.isSorted() ? 1 : 0;
  // Filling sorted the networks' arcs, which voids the arcs that the contexts of every member of the tree recorded.
  if (set) ++ct.classSet()->generation;
  ct.reindex();
  rom = std::move(made);
  return kZarnOk;
}

ZarnCode zarn_classtrans2_from_rom(const ZarnClassRom& rom, RcPtr<classtrans2>& result, zarn_symtab* inputs,
                                   zarn_symtab* outputs) {
  result = nullptr;
  if (!isWhole(rom.classes, rom.classCount) || !isWhole(rom.image, rom.imageSize) ||
      !isWhole(rom.nested, rom.classCount) || !isWhole(rom.classSorted, rom.classCount)) {
    return kBadClassData;
  }
  RcPtr<classtrans2> ct = zarn_classtrans2_alloc();
  ct->setSortedFlag(rom.sorted != 0);

  ZarnCode code = kZarnOk;
  const RcPtr<ByteStream> image = streamFromMemory(rom.imageSize > 0 ? rom.image : reinterpret_cast<const uint8_t*>(""),
                                                   rom.imageSize, StreamMode::Read);
  Owned<uhash> names = readIndex(*image, code);
  if (!names) return code;
  if (!indexFits(*names, rom.classCount)) return kBadClassData;

  RcPtr<nanotrans> main;
  if (code = zarn_nano_from_rom(rom.main, main, inputs, outputs); code != kZarnOk) return code;
  if (!inputs) inputs = main->inputSymbols();
  if (!outputs) outputs = main->outputSymbols();
  if (!inputs || !outputs) return kBadClassData;

  ClassSet& set = *ct->classSet();
  for (uint32_t c = 0; c < rom.classCount; ++c) {
    RcPtr<nanotrans> nano;
    if (code = zarn_nano_from_rom(rom.classes[c], nano, inputs, outputs); code != kZarnOk) return code;
    TransPtr cls = nano;
    if (rom.nested[c] != 0) {
      RcPtr<classtrans2> wrapper = zarn_classtrans2_alloc();
      if (wrapper->adoptMain(nano) != kZarnOk) wrapper->adoptMain(nullptr);
      wrapper->joinClasses(ct->classSet(), true);
      cls = wrapper;
    }
    set.classes.push_back(std::move(cls));
    set.weights.push_back(0);
  }
  set.names = std::move(*names);
  ++set.namesEpoch;
  if (code = ct->adoptMain(std::move(main)); code != kZarnOk) return code;
  inputs->buildIndex();
  outputs->buildIndex();
  result = std::move(ct);
  return kZarnOk;
}

const char* classtrans2_version_text() { return "s_version"; }

}  // namespace vrn
