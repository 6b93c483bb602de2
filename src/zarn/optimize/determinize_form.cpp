// The stored form of a determinized view:
//
//   Zarn / determinized transducer / "version 1"
//   <sorted> <discovered> <table bytes> <expanded> <expanded all> <pairs>
//   the operand, the result and the subset index, each as its own tagged object
//   "subsets", then for each discovered state its element count and one line "<state> <output> <weight>" for each
//   element, or "0" for a state already expanded
//
// The oldest form has no version line and no sorted number. An output may hold blanks: the state is the first field of
// its line and the weight the last.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "zarn/base/hash_text.h"
#include "zarn/io/zarn_io.h"
#include "zarn/optimize/determinize.h"

namespace vrn {
namespace {

constexpr std::string_view kTag = "determinized transducer";
constexpr int kVersion = 1;
constexpr size_t kMostNumbersLine = 255;
constexpr ZarnError kBadForm = zarnError(ZarnKind::BadData, ZarnComponent::Detrans);

// A tagged transducer of the kinds a view may be over or hold.
ZarnOr<TransPtr> readPart(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs) {
  return readEmbeddedPart(stream, inputs, outputs, {kTag, readDetrans});
}

// A line of any length, read as its bytes arrive; false when the stream ends before its newline.
bool readLongLine(ByteStream& stream, String& line) {
  line.clear();
  for (char byte = 0;;) {
    if (streamRead(stream, &byte, 1, 1) != 1) return false;
    if (byte == '\n') return true;
    line += byte;
  }
}

bool parseElement(std::string_view line, SubsetElement& element) {
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  if (first == std::string_view::npos || last <= first) return false;
  const String state(line.substr(0, first));
  const String weight(line.substr(last + 1));
  char* end = nullptr;
  const unsigned long long id = std::strtoull(state.c_str(), &end, 10);
  if (end == state.c_str() || *end != '\0' || id >= UINT32_MAX) return false;
  element.state = static_cast<uint32_t>(id);
  element.weight = std::strtof(weight.c_str(), &end);
  if (end == weight.c_str() || *end != '\0') return false;
  element.output = String(line.substr(first + 1, last - first - 1));
  return !element.output.empty();
}

}  // namespace

ZarnStatus detrans::write(ByteStream& stream) const {
  const RcPtr<ByteStream> held(&stream);
  {
    zarn_io::Writer out(stream);
    writeZarnHead(out, kTag);
    out.print("version %d\n", kVersion);
    out.print("%d %" PRIu64 " %" PRIu64 " %" PRIu64 " %d %d\n", sorted_ ? 1 : 0, discovered_,
              subsets_.empty() ? uint64_t{0} : tableBytes_, expanded_, expandedAll_ ? 1 : 0, pairs_ ? 1 : 0);
    VRN_TRY(out.finish());
  }
  VRN_TRY(writeTrans(*operand_, stream));
  VRN_TRY(writeTrans(*result_, stream));
  VRN_TRY(writeHashText(index_, stream));
  zarn_io::Writer out(stream);
  out.put("subsets\n");
  for (uint64_t state = 0; state < discovered_ && state < subsets_.size(); ++state) {
    const detrans_subset* subset = subsets_[state].get();
    out.print("%zu\n", subset ? subset->size() : size_t{0});
    if (!subset) continue;
    for (const SubsetElement& element : *subset) {
      out.print("%u %s %f\n", element.state, element.output.c_str(), static_cast<double>(element.weight));
    }
  }
  return out.finish();
}

class DetransReader {
 public:
  static ZarnOr<TransPtr> read(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs) {
    Header header;
    VRN_TRY(readHeader(stream, header));
    const RcPtr<detrans> d = makeRc<detrans>(detrans::Stored{});
    VRN_TRY(readParts(stream, inputs, outputs, *d));
    d->sorted_ = header.sorted != 0;
    d->expandedAll_ = header.all != 0;
    d->pairs_ = header.pairs != 0;
    d->quantum_ = kDefaultQuantum;
    if (header.capacity == 0) {
      d->expanded_ = header.expanded;
      return TransPtr(d);
    }
    VRN_TRY(readSubsets(stream, header.discovered, *d));
    d->discovered_ = header.discovered;
    d->expanded_ = header.expanded;
    while (8 * d->discovered_ > d->tableBytes_) d->tableBytes_ *= 2;
    return TransPtr(d);
  }

 private:
  struct Header {
    int sorted = 1;
    unsigned long long discovered = 0;
    unsigned long long capacity = 0;
    unsigned long long expanded = 0;
    int all = 0;
    int pairs = 0;
  };

  static ZarnStatus readHeader(ByteStream& stream, Header& h) {
    String line;
    std::optional<int> version;
    if (!zarn_io::readVersionedLine(stream, kMostNumbersLine, line, version) || (version && *version != kVersion)) {
      return kBadForm;
    }
    const int numbers = version ? std::sscanf(line.c_str(), "%d %llu %llu %llu %d %d", &h.sorted, &h.discovered,
                                              &h.capacity, &h.expanded, &h.all, &h.pairs)
                                : std::sscanf(line.c_str(), "%llu %llu %llu %d %d", &h.discovered, &h.capacity,
                                              &h.expanded, &h.all, &h.pairs);
    if (numbers != (version ? 6 : 5) || h.discovered >= UINT32_MAX) return kBadForm;
    // A view whose states are all made keeps no subsets, and counts no states as discovered.
    if (h.capacity != 0 && h.expanded > h.discovered) return kBadForm;
    return ZarnError::Ok;
  }

  // The operand, the result made so far and the index of its subsets.
  static ZarnStatus readParts(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs, detrans& d) {
    ZarnOr<TransPtr> operand = readPart(stream, inputs, outputs);
    if (!operand.ok()) return operand.takeStatus();
    d.operand_ = std::move(*operand);
    ZarnOr<TransPtr> result = readPart(stream, inputs, outputs);
    if (!result.ok()) return result.takeStatus();
    if ((*result)->kind() != TransKind::Dynamic) return kBadForm;
    d.result_ = RcPtr<dynatrans>(static_cast<dynatrans*>(result->get()));
    ZarnOr<Owned<uhash>> index = readTaggedHash(stream);
    if (!index.ok()) return index.takeStatus();
    d.index_ = std::move(**index);
    return ZarnError::Ok;
  }

  // The pending subset of every discovered state, empty for those already made.
  static ZarnStatus readSubsets(ByteStream& stream, uint64_t discovered, detrans& d) {
    // States yet to be made get the ids after the discovered ones; what the index and the result hold must lie below.
    bool fits = zarn_num_states(*d.result_) <= discovered;
    d.index_.forEach([&](const uhash::Entry& entry) { fits = fits && entry.value < discovered; });
    if (!fits) return kBadForm;
    String line;
    if (!zarn_io::readLine(stream, kMostNumbersLine, line) || line != "subsets") return kBadForm;
    const uint64_t operandStates = zarn_num_states(*d.operand_);
    for (uint64_t state = 0; state < discovered; ++state) {
      if (!zarn_io::readLine(stream, kMostNumbersLine, line)) return kBadForm;
      char* end = nullptr;
      const unsigned long long count = std::strtoull(line.c_str(), &end, 10);
      if (end == line.c_str() || *end != '\0') return kBadForm;
      if (count == 0) {
        d.subsets_.emplace_back();
        continue;
      }
      detrans_subset subset;
      for (unsigned long long i = 0; i < count; ++i) {
        SubsetElement element;
        if (!readLongLine(stream, line) || !parseElement(line, element) || element.state >= operandStates) {
          return kBadForm;
        }
        subset.push_back(std::move(element));
      }
      d.subsets_.push_back(makeOwned<detrans_subset>(std::move(subset)));
    }
    return ZarnError::Ok;
  }
};

ZarnOr<TransPtr> readDetrans(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs) {
  return DetransReader::read(stream, inputs, outputs);
}

}  // namespace vrn
