// The texts below are verbatim, misspellings included: what reads them matches them as they stand, so they are never
// corrected or reworded.
#include "nn/combine/messages.h"

#include "core/base/console.h"

namespace vrn::combine_messages {
namespace {

constexpr Console kErr = Console::Err;
constexpr Console kOut = Console::Out;

}  // namespace

// clang-format off
void listedNetMissing(int index) { consolePrint(kOut, "Error: cnnList[%d] is NULL\n", index); }
void layerSizesDiffer(int layer, int firstSize, int index, int size) { consolePrint(kOut, "Error: cnnList[0]->lsize[%d] = %d, != cnnList[%d] = %d\n", layer, firstSize, index, size); }
void weightCountsDiffer(unsigned firstCount, int index, unsigned count) { consolePrint(kOut, "Error: cnnList[0]->wsz = %u, != cnnList[%d] = %u\n", firstCount, index, count); }
void noNetsToAverage() { consoleWrite(kOut, "Error: cnnList is NULL or of zero length\n"); }
void firstNetMissing() { consoleWrite(kOut, "Error: first cnnC in list is NULL\n"); }
void categoryNotFound() { consoleWrite(kErr, "Category not found\n"); }
void weightsMisjoined(int supplied, int expected) { consolePrint(kOut, "Internal error concatenating weights : %d != %d\n", supplied, expected); }
void tooManySharedLayers() { consoleWrite(kOut, "Error: sharing too many layers\n"); }
void netKindsDiffer() { consoleWrite(kOut, "Error: The dnn's being concatenated do not have the same type.\n"); }
void netKindNotHandled() { consoleWrite(kOut, "Error: The type of the dnn's being concatendated is not handled.\n"); }
void alignedKindNotSupported() { consoleWrite(kErr, "Operation on NNAM_S08_ALIGNED net type is not supported.\n"); }
void namesNotPruned(const char* reason) { consolePrint(kErr, "%sERROR!\n", reason); }
void namesNotRenamed(const char* reason) { consolePrint(kOut, "%s\n", reason); }
void namesDamaged() { consoleWrite(kErr, "damaged names structure (already pruned?)\n"); }
// clang-format on

}  // namespace vrn::combine_messages
