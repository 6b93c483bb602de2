/*
 * Gives the transducer base class its default behaviour, along with the kind names, reference
 * counting and the write entry points. A kind that overrides nothing here ignores changes, walks
 * no incoming arcs and refuses to be written. Label texts and the final test are built from the
 * pure virtual operations, so a kind gets them without writing its own. Writing goes from
 * zarn_write through writeTrans to the kind's own write, and only the outermost call reduces the
 * status to a code.
 */
#include "zarn/graph/trans.h"

#include "core/stream/byte_stream.h"
#include "zarn/base/symbol_table.h"

namespace vrn {
namespace {

// Indexed by the numeric value of TransKind, so both lists must change together: Nano is 1 and
// picks "nano transducer".
constexpr const char* kKindNames[] = {
    "dynamic transducer", "nano transducer",         "LOUD transducer",    "classtrans2 transducer",
    "fcomptrans",         "determinized transducer", "mutrans transducer", "filemic transducer",
};

}  // namespace

const char* zarn_type_name(TransKind kind) { return kKindNames[static_cast<size_t>(kind)]; }
const char* zarn_type_name(const zarn_trans& t) { return zarn_type_name(t.kind()); }

const char* zarn_trans::arcInputText(uint32_t arc) const { return inputSymbols()->text(arcInput(arc)); }
const char* zarn_trans::arcOutputText(uint32_t arc) const { return outputSymbols()->text(arcOutput(arc)); }
void zarn_trans::setArcWeight(uint32_t, float) {}
// Calls the members rather than the free functions, so the reversed flag plays no part.
bool zarn_trans::arcTargetIsFinal(uint32_t arc) const { return isFinal(arcTarget(arc)); }

uint32_t zarn_trans::addArc(uint32_t, uint32_t, const char*, const char*, float) { return 0; }
uint32_t zarn_trans::addArcIds(uint32_t, uint32_t, uint32_t, uint32_t, float) { return 0; }
uint32_t zarn_trans::deleteArc(uint32_t) { return 0; }
uint32_t zarn_trans::deleteState(uint32_t) { return 0; }
uint32_t zarn_trans::addSelfLoops(const char*, const char*, float) { return 0; }

uint32_t zarn_trans::addStart(uint32_t) { return 0; }
uint32_t zarn_trans::addFinal(uint32_t) { return 0; }
uint32_t zarn_trans::removeStart(uint32_t) { return 0; }
uint32_t zarn_trans::removeFinal(uint32_t) { return 0; }
void zarn_trans::setFinalWeight(uint32_t, float) {}
void zarn_trans::setFinalOutput(uint32_t, const char*) {}
const char* zarn_trans::finalOutput(uint32_t) const { return nullptr; }
float zarn_trans::finalWeight(uint32_t) const { return 0; }

uint32_t zarn_trans::maxOutArcs() const { return 0; }
uint32_t zarn_trans::memorySize() const { return 0; }
uint32_t zarn_trans::dataSize() const { return 0; }
std::optional<String> zarn_trans::describe() const { return std::nullopt; }

bool zarn_trans::reverse() { return false; }
void zarn_trans::sortArcs(ArcOrder) {}
void zarn_trans::sortStateArcs(uint32_t) {}
bool zarn_trans::isSorted() const { return false; }
// An empty answer also means that the label was not found, so callers cannot tell the two cases
// apart.
std::optional<uint32_t> zarn_trans::findLabel(uint32_t, uint32_t) const { return std::nullopt; }

// A kind that overrides reverse() must override this too, since zarn_arcs_out reads it in the
// reversed view and would find no arcs.
ArcIter zarn_trans::arcsIn(uint32_t) const { return {}; }

ZarnStatus zarn_trans::write(ByteStream&) const { return zarnError(ZarnKind::NotSupported); }
int zarn_trans::setEmbedded(int) { return 0; }

uint32_t zarn_retain(zarn_trans& t) {
  rcRetain(&t);
  return static_cast<uint32_t>(rcRefCount(&t));
}

void zarn_release(zarn_trans* t) { rcRelease(t); }

ZarnStatus writeTrans(const zarn_trans& t, ByteStream& stream) {
  // A named local, so the hold ends only after write has returned its status.
  const RcPtr<ByteStream> held(&stream);
  return t.write(stream);
}

ZarnCode zarn_write(const zarn_trans& t, ByteStream& stream) { return zarnCode(writeTrans(t, stream)); }

}  // namespace vrn
