#include "phones/front_end.h"

#include "core/records/fbank.h"
#include "core/records/feature_context.h"

namespace vrn::examples {

void addFrontEnd(ModelBuilder& model, const PhoneNet& net) {
  const FbankConstants& filterBank = *net.filterBank->as<FbankConstants>();
  const fcontextObC& context = *net.context->as<fcontextObC>();
  const auto before = static_cast<int>(context.leftContext), after = static_cast<int>(context.rightContext);
  const int valueSize = sizeof(int16_t), frameSize = filterBank.filterCount * valueSize;
  constexpr int kQuietFrame = -10000;  // What the net is told of the time before the audio starts.

  // The silence at the end takes the last frames through the window, or what is said just before it would be lost.
  model.add("pad", "audiopad-flush", {{"flush-samples", (after + 2) * filterBank.shift + filterBank.windowLength}});
  model.add("features", "feature-fbank", {{"config", net.filterBank}});
  model.add("window", "window-sliding",
            {{"element-size-in:0", frameSize},
             {"element-size-out:0", (before + 1 + after) * frameSize},
             {"context-before", before},
             {"context-after", after},
             {"context-slide", 1},
             {"fill-short", kQuietFrame}});
  model.add("context", "featfilter-context", {{"config", net.context}, {"scalar-size", valueSize}});
}

double frameMsOf(const PhoneNet& net) {
  const FbankConstants& filterBank = *net.filterBank->as<FbankConstants>();
  return 1000.0 * filterBank.shift / filterBank.sampleRate;
}

}  // namespace vrn::examples
