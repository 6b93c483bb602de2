#include "search/remap/unique_states.h"

#include <cinttypes>

#include "nn/convert/dnn_convert.h"
#include "search/remap/messages.h"
#include "search/remap/remapping.h"

namespace vrn {
namespace {

int checkArguments(const RemapInput& in, const RemapNets& nets, const RemapOutput& out) {
  if (const int code = Remapping::checkArguments(in, out, nets.cnn || nets.dnn, nets.cnnCopy || nets.dnnCopy))
    return code;
  if (nets.cnn && nets.dnn) {
    remap_messages::twoNets();
    return kRemapTwoNets;
  }
  if (nets.cnn ? !nets.cnnCopy : !nets.dnnCopy) {
    remap_messages::netOutputMissing(nets.cnn != nullptr);
    return kRemapNoNetOutput;
  }
  return kRemapOk;
}

// The first state on an output keeps it.
void planOutputs(Remapping& remapping) {
  const uint32_t stateCount = remapping.search().stateCount;
  for (uint32_t state = 0; state < stateCount; ++state) {
    const std::optional<uint16_t> output = remapping.oldOutput(state);
    if (!output) continue;
    if (!remapping.isRegular(*output)) {
      remapping.markSpecial(state);
    } else if (remapping.isTaken(*output)) {
      remapping.giveNewOutput(state);
    } else {
      remapping.keepOutput(state);
    }
  }
  remapping.resolveSpecialStates();

  const size_t before = remapping.names().stateCount;
  remapping.trace("OLD NUM MODEL: %zu\nNEW NUM MODEL: %zu\n", before, before + remapping.duplicates().size());
  for (uint32_t state = 0; state < stateCount; ++state) {
    if (const std::optional<uint16_t> output = remapping.oldOutput(state)) {
      remapping.trace("state %2" PRIu32 " : model %2d  newModel %2d\n", state, *output, remapping.modelMap()[state]);
    }
  }
}

}  // namespace

int getModelWithUniqueStates(const RemapInput& in, const RemapNets& nets, const RemapOutput& out) {
  if (const int code = checkArguments(in, nets, out)) return code;
  Remapping remapping(in);
  RecordPtr<CnnC> cnn = nets.cnn ? cloneRecord(*nets.cnn) : nullptr;
  RecordPtr<DnnC> dnn = nets.dnn ? dnnCloneC(*nets.dnn) : nullptr;
  if (!remapping.isSound() || (!cnn && !dnn)) return kRemapUnfit;

  if (in.remap) {
    planOutputs(remapping);
    if (!remapping.growNames() || !remapping.growSearch()) return kRemapUnfit;
    if (cnn) {
      remap_messages::netCopyNotImplemented();
      return kRemapNoNetOutput;
    }
    if (const int code = dnnAppendOutputsC(*dnn, remapping.duplicates())) return code;
  } else {
    remapping.keepAllOutputs();
  }

  remapping.handOut(out);
  if (nets.cnnCopy) *nets.cnnCopy = std::move(cnn);
  if (nets.dnnCopy) *nets.dnnCopy = std::move(dnn);
  return kRemapOk;
}

}  // namespace vrn
