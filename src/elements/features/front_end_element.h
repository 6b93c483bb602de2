// The base of the element types that turn "audio-pcm" into "feature" and "log-energy" through an integer front end.
// A type adds a "config" row, whose setter makes its front end and hands it to `configure`.
#pragma once

#include "dataflow/element/element.h"
#include "dsp/features/front_end.h"

namespace vrn {

class FrontEndElement : public Element {
 protected:
  struct Timing {
    size_t shift = 0;  // In samples.
    int32_t sampleRate = 0;
    double frameMs = 0;
  };

  // What becomes of the end of a stream.
  enum class Tail : bool {
    Dropped,
    Flushed,  // The last samples go in, and the frames that the front end holds back come out. They must fit one push.
  };

  FrontEndElement(size_t framesPerPush, Tail tail) : framesPerPush_(framesPerPush), tail_(tail) {}

  static constexpr auto commonSettings(Range logEnergyValues = {}) {
    return settingTable(Setting(Key::Callback),
                        result<&FrontEndElement::readTiming<&Timing::frameMs>>(Key::FrameSizeMs),
                        result<&FrontEndElement::readSampleCount>(Key::SampleCount),
                        result<&FrontEndElement::readTiming<&Timing::sampleRate>>(Key::SamplesPerSecond),
                        setting<&FrontEndElement::useLogEnergy_>(Key::UseLogEnergy).within(logEnergyValues));
  }

  // The front end borrows from `constants`. It is null if they are damaged, and both are when "config" is cleared.
  void configure(RcPtr<CntrObj> constants, Owned<FrontEnd> frontEnd, Timing timing);

  template <typename Constants>
  static Timing timingOf(const RecordRef<Constants>& constants) {
    return constants ? Timing{constants->shift, constants->sampleRate, constants->shiftMs} : Timing{};
  }

 private:
  Status init() final;
  Status push(PortSpan inputs, PortSpan outputs) final;
  Status onEvent(DataFlowEvent event) final;

  Status awaitSamples(size_t count) const;
  Status readSampleCount(double& count) const;

  template <auto kField>
  Status readTiming(double& value) const {
    value = timing_.*kField;
    return constants_ ? DataFlowRC::Ok : DataFlowRC::SettingNotAvailable;
  }

  const size_t framesPerPush_;
  const Tail tail_;
  bool useLogEnergy_ = false;

  RcPtr<CntrObj> constants_;
  Owned<FrontEnd> frontEnd_;
  Timing timing_;
  bool flushing_ = false;
};

}  // namespace vrn
