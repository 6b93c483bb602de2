/*
 * Builds a model around the PMVDR element, saves it, loads it into a second rig and compares
 * features and energies with the engine's. The engine is not flushed, so the element must not give
 * a frame for the samples left over.
 */
#include "dsp/features/pmvdr.h"
#include "support/element_rig.h"
#include "support/recordings.h"

namespace vrn::test {
namespace {

TEST(PmvdrElement, EqualsItsEngineUpToTheLastPartialShiftAfterSaveAndLoad) {
  Samples audio = shortSpeech();
  audio.resize(384 + 240 * 60);  // The last frame is completed by less than a shift.
  const RcPtr<CntrObj> config = makeObject(pmvdrCreateC(pmvdrDefaultConfig()));
  const FeatureBatch expected = collectFrames(*pmvdrCreateOb(*config->as<PmvdrConstants>()), audio, false);

  ModelRig author;
  author.input("audio-pcm").output("feature").output("energy");
  author.add("pmvdr", "feature-pmvdr", {{"config", config}, {"use-log-energy", 1}});
  author.chain({"audio-pcm", "pmvdr", "feature"}).connect("pmvdr.log-energy", "energy");
  const std::string model = author.bytes();

  // This rig starts empty: its channels, element and constants all have to come from the saved
  // bytes.
  ModelRig rig;
  rig.check(dataFlowLoad(rig.flow(), streamFromString(model)));
  EXPECT_EQ(rig.get<double>("pmvdr.frame-size-ms"), 15);
  rig.push(audio);
  rig.finish();
  EXPECT_EQ(rig.take<int16_t>(0), Samples(expected.values.begin(), expected.values.end()));
  EXPECT_EQ(rig.take<int16_t>(1), Samples(expected.energies.begin(), expected.energies.end()));
}

}  // namespace
}  // namespace vrn::test
