#include "elements/features/front_end_element.h"

namespace vrn {

void FrontEndElement::configure(RcPtr<CntrObj> constants, Owned<FrontEnd> frontEnd, Timing timing) {
  frontEnd_ = std::move(frontEnd);
  constants_ = std::move(constants);
  timing_ = timing;
}

Status FrontEndElement::init() {
  if (!frontEnd_) return fail(DataFlowRC::InconsistentSettings, "The front end cannot run on these constants.");
  flushing_ = false;
  VRN_TRY(awaitSamples(timing_.shift));
  return declare({output("feature", frontEnd_->dimension() * sizeof(int16_t)).chunks(framesPerPush_),
                  output("log-energy", sizeof(int16_t)).chunks(useLogEnergy_ ? framesPerPush_ : 0, framesPerPush_)});
}

Status FrontEndElement::awaitSamples(size_t count) const {
  return declare({input("audio-pcm", sizeof(int16_t)).chunks(count, timing_.shift)});
}

Status FrontEndElement::push(PortSpan inputs, PortSpan outputs) {
  VRN_TRY(raise(Key::Callback));
  if (!frontEnd_) return DataFlowRC::Ok;  // The handler took the configuration away.

  DataFlowPort& audio = inputs[0];
  DataFlowPort& features = outputs[0];
  DataFlowPort& energies = outputs[1];
  const bool wantsEnergy = energies.minCount != 0;
  const size_t room = wantsEnergy ? std::min(features.available, energies.available) : features.available;
  const FeatureRows rows{{static_cast<int16_t*>(features.data), room * features.elementSize / sizeof(int16_t)},
                         energies.as<int16_t>().first(wantsEnergy ? room : 0)};

  // The held-back frames get a push of their own, after the last samples, so that they find room.
  audio.moved = std::min(audio.available, room * timing_.shift);
  const bool isLast = flushing_ && audio.moved == 0;
  features.moved = frontEnd_->update(audio.as<const int16_t>().first(audio.moved), rows, isLast);
  if (wantsEnergy) energies.moved = features.moved;
  return flushing_ ? awaitSamples(isLast ? timing_.shift : 0) : DataFlowRC::Ok;
}

Status FrontEndElement::onEvent(DataFlowEvent event) {
  if (!frontEnd_) return DataFlowRC::Ok;
  if (isReset(event)) {
    frontEnd_->reset(event == DataFlowEvent::ResetFull ? ResetDepth::Full : ResetDepth::Partial);
  } else if (event != DataFlowEvent::FlushStart && event != DataFlowEvent::FlushStop) {
    return DataFlowRC::Ok;
  }
  if (tail_ == Tail::Dropped) return DataFlowRC::Ok;
  flushing_ = event == DataFlowEvent::FlushStart;
  return awaitSamples(flushing_ ? 0 : timing_.shift);
}

Status FrontEndElement::readSampleCount(double& count) const {
  return dataFlowGetPortReadCount(flow(), Direction::In, "audio-pcm", count);
}

}  // namespace vrn
