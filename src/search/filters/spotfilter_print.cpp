// "spotfilter-print": prints the chosen levels of each result on standard output.
#include <cstdio>

#include "search/filters/messages.h"
#include "search/filters/result_filter.h"

namespace vrn {
namespace {

// Formats the levels that the settings choose into one text for each result and hands it over in a
// single call. accepts() goes from phrase to words, phones and models, and the first level printed
// also supplies the header with the scores. No result is rejected here; whether results go on is
// up to endsChain().
constexpr double kScoreScale = DataFlowDecoderResult::kDefaultScoreScale;

// The total and duration scores are stored scaled, and are divided back for reading.
void appendHeader(String& text, const SeglistScores& list) {
  appendFormat(text,
               "totalScore = %6.2f, durScore = %6.2f, svScore=%6.2f\nSNR = %f, signalEnergy = %f, noiseEnergy = %f\n",
               list.totalScore / kScoreScale, list.durScore / kScoreScale,
               static_cast<double>(list.svScore) / SeglistScores::kFullSvScore, double{list.SNR},
               double{list.signalEnergy}, double{list.noiseEnergy});
}

void appendLevel(String& text, const char* name, const seglist& list, const DataFlowDecoderResult& result) {
  // An empty text marks the first level. If the phrase is not printed, the header therefore shows
  // the scores of the next level that is.
  if (text.empty()) appendHeader(text, list);
  appendFormat(text, "%s:\n", name);
  for (size_t i = 0; i < list.count(); ++i) {
    const Segment& segment = list.segments[i];
    // Segments count from the result's own offset: with an offset of 100 and 10 ms frames, a
    // segment that begins at 20 is printed as frame 120 and 1200 ms.
    const uint32_t begin = result.frameOffset + segment.begin;
    const uint32_t end = result.frameOffset + segment.end;
    appendFormat(text, "  %02zu %4" PRIu32 " %4.0fms %4" PRIu32 " %4.0fms (%6.2f) %s\n", i, begin,
                 begin * result.frameMs, end, end * result.frameMs, segment.score / kScoreScale, segment.label.c_str());
  }
}

class PrintFilter final : public ResultFilter {
 public:
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-print",
                                     "print phrase-spot results to stdout"};

  static constexpr auto settings() {
    // Only "pass-through" invalidates the element. The other switches are read afresh for each
    // result.
    return settingTable(setting<&PrintFilter::passThrough_>(Key::PassThrough).required().invalidates(),
                        setting<&PrintFilter::printPhrase_>(Key::PrintPhrase).required(),
                        setting<&PrintFilter::printWords_>(Key::PrintWord).required(),
                        setting<&PrintFilter::printPhones_>(Key::PrintPhone).required(),
                        setting<&PrintFilter::printModels_>(Key::PrintModel).required());
  }

 private:
  // Only the lowest bit of a setting counts.
  static bool isOn(int32_t value) { return value % 2 != 0; }

  // With an even "pass-through", this filter is the end of the chain.
  bool endsChain() const override { return !isOn(passThrough_); }

  bool accepts(const DataFlowDecoderResult& result) override {
    String text;
    if (isOn(printPhrase_) && result.phrase) appendLevel(text, "phrase", *result.phrase, result);
    if (isOn(printWords_) && result.words) appendLevel(text, "word", *result.words, result);
    if (isOn(printPhones_) && result.phones) appendLevel(text, "phone", *result.phones, result);
    if (isOn(printModels_) && result.models) appendLevel(text, "model", *result.models, result);
    // Called even if no level was chosen or present, and the text is then empty.
    filter_messages::printedResult(text);
    return true;
  }

  // Kept as an integer, as isOn() looks at its lowest bit: 2 is off, while 3 and -1 are on.
  int32_t passThrough_ = 0;
  int32_t printPhrase_ = 0;
  int32_t printWords_ = 0;
  int32_t printPhones_ = 0;
  int32_t printModels_ = 0;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterPrint, PrintFilter)

}  // namespace vrn
