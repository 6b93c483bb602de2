// The stored form of a lazy composition:
//
//   Zarn / fcomptrans / "version 3"
//   <fully expanded> <references> <final on left> <count> 0 <start pairs> <filter>
//   B, A and the result, each as its own tagged object; the state table ("tuplehash")
//   a u32 flag, 1 when a pair filter follows as a tagged "bloom" object
//   one line "<left> <right> <expanded>" for every composed state
//
// Version 2 has no pair filter, and the oldest form has no version line and no fully-expanded number.
#include <cinttypes>
#include <cstdio>

#include "core/base/format.h"
#include "zarn/base/bloom_io.h"
#include "zarn/compose/fcomptrans.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/io/zarn_io.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/optimize/determinize.h"

namespace vrn {
namespace {

constexpr std::string_view kTag = "fcomptrans";
constexpr int kVersion = 3;
constexpr size_t kMostLine = 255;
constexpr ZarnError kBadForm = zarnError(ZarnKind::BadData, ZarnComponent::Fcomptrans);
constexpr ZarnError kBadPart = zarnError(ZarnKind::OpenFailed, ZarnComponent::Fcomptrans);

bool knownFilter(uint32_t filter) { return filter <= 3 || filter == kLookaheadFilter; }

}  // namespace

ZarnStatus fcomptrans::write(ByteStream& stream) const {
  const RcPtr<ByteStream> held(&stream);
  {
    zarn_io::Writer out(stream);
    writeZarnHead(out, kTag);
    out.print("version %d\n", kVersion);
    out.print("%d %d %d %" PRIu64 " %d %" PRIu64 " %d\n", fullyExpanded_ ? 1 : 0, 1, finalOnLeft_ ? 1 : 0,
              uint64_t{states_.size()}, 0, startPairs_, static_cast<int>(filter_));
    VRN_TRY(out.finish());
  }
  for (const zarn_trans* part : {right_.get(), left_.get(), result_.get()}) {
    VRN_TRY(writeTrans(*part, stream));
  }
  VRN_TRY(map_.write(stream));
  zarn_io::Writer out(stream);
  out.putU32(pairFilter_ ? 1 : 0);
  if (pairFilter_) {
    VRN_TRY(out.finish());
    VRN_TRY(writeBloom(*pairFilter_, stream));
  }
  for (const CompState& state : states_) out.print("%u %u %d\n", state.left, state.right, state.expanded != 0 ? 1 : 0);
  return out.finish();
}

ZarnOr<TransPtr> readEmbedded(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs) {
  return readEmbeddedPart(stream, inputs, outputs, {kTag, readFcomptrans});
}

class FcomptransReader {
 public:
  static ZarnOr<TransPtr> read(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs) {
    const RcPtr<fcomptrans> c = makeRc<fcomptrans>(fcomptrans::Stored{});
    Header header;
    VRN_TRY(readHeader(stream, header));
    VRN_TRY(readOperands(stream, *c, inputs, outputs, header.filter));
    VRN_TRY(readPairMap(stream, *c, header.version));

    c->fullyExpanded_ = header.full != 0;
    c->finalOnLeft_ = header.finalOnLeft != 0;
    c->filter_ = static_cast<uint32_t>(header.filter);
    c->leftKind_ = static_cast<uint32_t>(zarn_kind_code(*c->left_));
    c->rightKind_ = static_cast<uint32_t>(zarn_kind_code(*c->right_));
    c->startPairs_ = header.startPairs;
    c->starts_.assign(1, 0);
    for (uint32_t id = 1; id < header.startPairs; ++id) c->starts_.push_back(id);
    if (header.startPairs != zarn_start_states(*c->left_).size() * zarn_start_states(*c->right_).size()) {
      return kBadForm;
    }
    VRN_TRY(readStates(stream, *c, header.count));
    return TransPtr(c);
  }

 private:
  struct Header {
    int version = -1;  // Files before the version line have none.
    int full = 0;
    int finalOnLeft = 0;
    int filter = 0;
    unsigned long long count = 0;
    unsigned long long startPairs = 0;
  };

  static ZarnStatus readHeader(ByteStream& stream, Header& header) {
    String line;
    std::optional<int> version;
    if (!zarn_io::readVersionedLine(stream, kMostLine, line, version) || (version && *version < 2)) return kBadForm;
    header.version = version.value_or(-1);
    int references = 0;
    int reserved = 0;
    const bool unversioned = header.version < 0;
    const int numbers =
        unversioned ? std::sscanf(line.c_str(), "%d %d %llu %d %llu %d", &references, &header.finalOnLeft,
                                  &header.count, &reserved, &header.startPairs, &header.filter)
                    : std::sscanf(line.c_str(), "%d %d %d %llu %d %llu %d", &header.full, &references,
                                  &header.finalOnLeft, &header.count, &reserved, &header.startPairs, &header.filter);
    if (numbers != (unversioned ? 6 : 7) || header.filter < 0 || !knownFilter(static_cast<uint32_t>(header.filter)) ||
        header.count >= UINT32_MAX || header.startPairs > header.count) {
      return kBadForm;
    }
    return ZarnError::Ok;
  }

  // The right operand, the left one over its tables, and the result over both; a left operand with a lookahead
  // filter brings the lookahead filter with it.
  static ZarnStatus readOperands(ByteStream& stream, fcomptrans& c, zarn_symtab* inputs, zarn_symtab* outputs,
                                 int& filter) {
    ZarnOr<TransPtr> right = readEmbedded(stream, nullptr, outputs);
    if (!right.ok()) return partFailure(right.status());
    c.right_ = std::move(*right);
    ZarnOr<TransPtr> left = readEmbedded(stream, inputs, zarn_input_symbols(*c.right_));
    if (!left.ok()) return partFailure(left.status());
    c.left_ = std::move(*left);
    const auto* nano = c.left_->kind() == TransKind::Nano ? static_cast<const nanotrans*>(c.left_.get()) : nullptr;
    if (nano && nano->lookahead()) {
      c.lookahead_ = nano->lookahead();
      filter = static_cast<int>(kLookaheadFilter);
    }
    if (static_cast<uint32_t>(filter) == kLookaheadFilter && !c.lookahead_) return kBadForm;
    ZarnOr<TransPtr> result = readEmbedded(stream, zarn_input_symbols(*c.left_), zarn_output_symbols(*c.right_));
    if (!result.ok()) return partFailure(result.status());
    c.result_ = std::move(*result);
    if (c.result_->kind() != TransKind::Dynamic) return kBadPart;
    return ZarnError::Ok;
  }

  // The table of pairs made so far and, from version 3, the filter of the pairs.
  static ZarnStatus readPairMap(ByteStream& stream, fcomptrans& c, int version) {
    String tag;
    if (::vrn::failed(readZarnHead(stream, tag)) || tag != kTuplehashTag) return kBadPart;
    Owned<tuplehash> map = tuplehash::read(stream);
    if (!map) return kBadPart;
    // The table must grow with the states: one that cannot would lose each new pair and make it again without end.
    if (map->isFixed()) return kBadForm;
    c.map_ = std::move(*map);
    if (version < 3) return ZarnError::Ok;
    uint32_t flag = 0;
    if (!zarn_io::readU32(stream, flag)) return kBadPart;
    if (flag == 0) return ZarnError::Ok;
    if (::vrn::failed(readZarnHead(stream, tag)) || tag != kBloomTag) return kBadPart;
    ZarnOr<Owned<ZarnBloom>> bloom = readBloom(stream);
    if (!bloom.ok()) return partFailure(bloom.status());
    c.ownPairFilter(std::move(*bloom));
    return ZarnError::Ok;
  }

  // One line a state, its pair within the operands' states; then each state's filter state from the pair table.
  static ZarnStatus readStates(ByteStream& stream, fcomptrans& c, uint64_t count) {
    // Lazy operands are asked what they have made, not made whole.
    const uint64_t leftStates = zarn_states_made(*c.left_);
    const uint64_t rightStates = zarn_states_made(*c.right_);
    c.leftStates_ = leftStates;
    String line;
    for (uint64_t id = 0; id < count; ++id) {
      unsigned left = 0;
      unsigned right = 0;
      int expanded = 0;
      if (!zarn_io::readLine(stream, kMostLine, line)) return kBadPart;
      if (std::sscanf(line.c_str(), "%u %u %d", &left, &right, &expanded) != 3) return kBadPart;
      if (left >= leftStates || right >= rightStates) return kBadForm;
      c.states_.push_back({left, right, 0, expanded != 0 ? 1U : 0U});
    }
    // Each state's filter state is the one its pair was stored under.
    for (uint64_t slot = 0; slot < c.map_.capacity(); ++slot) {
      const tuplehash::Slot& entry = c.map_.slot(slot);
      if (entry.value == tuplehash::kAbsent) continue;
      if (entry.value >= count) return kBadForm;
      fcomptrans::CompState& state = c.states_[entry.value];
      if (state.left != entry.key[0] || state.right != entry.key[1]) return kBadForm;
      state.filter = entry.key[2];
    }
    c.capacity_ = count;
    return ZarnError::Ok;
  }

  // An embedded object that cannot be read fails the whole under the reader's own code, with the object's message.
  static ZarnStatus partFailure(const ZarnStatus& part) { return part.withCode(kBadPart); }
};

ZarnOr<TransPtr> readFcomptrans(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs) {
  return FcomptransReader::read(stream, inputs, outputs);
}

TransPtr zarn_fcomptrans_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs) {
  return splitZarnCode(readFcomptrans(stream, inputs, outputs), code);
}

}  // namespace vrn
