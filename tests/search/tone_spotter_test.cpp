// A whole task, from samples to the application.
#include "support/tone_spotter.h"
#include "support/bytes.h"

#include <gmock/gmock.h>

#include "app/client.h"
#include "core/stream/memory_streams.h"
#include "dataflow/settings/store.h"
#include "session/builtin_elements.h"
#include "speech/names.h"
#include "support/counting_heap.h"
#include "support/paths.h"
#include "support/streams.h"

namespace vrn::test {
namespace {

using orrivox::readNumber;
using orrivox::readText;
using testing::ElementsAre;

constexpr size_t kFrameSamples = 160;

// A "no" from 300 to 500 ms. The frame that starts at 290 ms already holds half a window of it.
constexpr const char* kFirstNo = "no 290-500, no 290-500, n 290-400, o 400-500, ";

std::string modelBytes() {
  dataFlowRegisterAll();
  return toneSpotter().bytes();
}

// Notes each result as its phrase, words and phones, with their times.
class Listener {
 public:
  explicit Listener(bool masksFirstFrame = true, const std::string& model = modelBytes()) {
    vrnNew(&session_, VRN_VERSION);
    vrnLoad(session_, vrnStreamFromMemory(model.data(), model.size(), VRN_STREAM_READ));
    EXPECT_EQ(vrnSetInt(session_, "decoder.use-state-mask", masksFirstFrame ? 1 : 0), VRN_RC_OK)
        << vrnGetErrorMessage(session_);
    vrnSetHandler(session_, "^result", orrivox::callback([this](VrnSession, const char*) { return noteResult(); }));
  }
  ~Listener() { vrnRelease(session_); }

  void push(std::span<const int16_t> samples) {
    ASSERT_EQ(vrnPush(session_, "->audio-pcm", samples.data(), samples.size_bytes()), VRN_RC_OK)
        << vrnGetErrorMessage(session_);
  }

  std::vector<std::string> finish() {
    EXPECT_EQ(vrnStop(session_), VRN_RC_OK) << vrnGetErrorMessage(session_);
    return heard_;
  }

 private:
  VrnRC noteResult() {
    std::string& line = heard_.emplace_back();
    const auto noteSegment = [&line](VrnSession session, const char*) {
      line += format("%s %.0f-%.0f, ", readText(session, "text").c_str(), readNumber(session, "begin-ms", -1.0),
                     readNumber(session, "end-ms", -1.0));
      return VRN_RC_OK;
    };
    for (const char* level : {"phrase-iterator", "word-iterator", "phone-iterator"}) {
      vrnForEach(session_, level, orrivox::callback(noteSegment));
    }
    return vrnGetResultCode(session_);
  }

  VrnSession session_ = nullptr;
  std::vector<std::string> heard_;
};

TEST(ToneSpotter, TheProgramPrintsPhrasesWordsAndPhonesByVerbosity) {
  const TempDir dir;
  const Samples audio = speakTones("...no...gn...");
  writeFile(dir / "tones.task", modelBytes());
  writeFile(dir / "audio.raw", test::bytesOf(audio));

  const std::string header =
      "Using operating point 1.\nAvailable operating points: 1.\n"
      "Available vocabulary:\n  2: \"go on\"\n  3: \"no\"\n";
  const std::string line = "   290    500 (13.0625) no\n";
  const std::string upToWords = header + "phrase:\n" + line + "words:\n" + line;
  const std::pair<const char*, std::string> cases[] = {
      {"-ll", "no\n"},
      {"-l", "no                   \n"},
      {"", "   290    500 no\n"},
      {"-v", line},
      {"-vv", upToWords + "\n"},
      {"-vvv", upToWords + "phonemes:\n   290    400 (0.0000) n\n   400    500 (0.0000) o\n\n"},
  };
  for (const auto& [options, expected] : cases) {
    const CommandResult run =
        runCommand(buildPath("bin/orrivox") + " -t " + dir / "tones.task " + options + " - < " + dir / "audio.raw");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected) << options;
  }
}

TEST(ToneSpotter, PushesOfAnySizeGiveTheSameResults) {
  const Samples audio = speakTones("...no...goon.");  // It ends within the listening delay.
  for (const size_t chunk : {size_t{1}, size_t{7}, kFrameSamples, size_t{1001}, audio.size()}) {
    Listener listener;
    for (size_t i = 0; i < audio.size(); i += chunk) {
      listener.push(std::span(audio).subspan(i, std::min(chunk, audio.size() - i)));
    }
    EXPECT_THAT(listener.finish(), ElementsAre(kFirstNo,
                                               "go on 790-1200, go 790-950, on 950-1200, "
                                               "g 790-890, o 890-950, o 950-1100, n 1100-1200, "))
        << chunk;
  }
}

// The net waits for no mask, and the decoder sends one whenever the last has been taken: so the results are the same
// whether the first frame comes with a mask or not.
TEST(ToneSpotter, TheMaskOfTheFirstFrameIsOptional) {
  const Samples audio = speakTones("...no...goon.");
  for (const size_t chunk : {size_t{1}, audio.size()}) {
    for (const bool masksFirstFrame : {true, false}) {
      Listener listener(masksFirstFrame);
      for (size_t i = 0; i < audio.size(); i += chunk) {
        listener.push(std::span(audio).subspan(i, std::min(chunk, audio.size() - i)));
      }
      EXPECT_THAT(listener.finish(), ElementsAre(kFirstNo, testing::StartsWith("go on 790-1200, ")))
          << chunk << " " << masksFirstFrame;
    }
  }
}

// Models made before the name set had its present layout keep it in one of the two older ones.
TEST(ToneSpotter, ANameSetInAnOlderLayoutSpotsAsTheNewOne) {
  dataFlowRegisterAll();
  const RecordPtr<Names> names = toneNames();
  // The element takes only the present layout, so the older set goes straight into its setting and the model is written
  // as it stands, without optimising. The search knows its set by checksum, and the first layout counts the three
  // special outputs as states.
  const auto modelWith = [&](RcPtr<CntrObj> older, const Names& same) {
    ModelBuilder model = toneSpotter(makeObject(toneFilterBank()), makeObject(toneNet()), makeObject(namesClone(&same)),
                                     makeObject(toneSearch(same)));
    const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(model.element("net"), "names");
    setting->value.reference = std::move(older);
    const RcPtr<ByteStream> stream = streamFromCircularBuffer(1 << 16, 1 << 24);
    model.check(dataFlowSave(model.flow(), SaveForm::Plain, stream));
    return readAll(*stream);
  };
  RecordPtr<Names2> second = namesConvert3to2(names.get());
  ASSERT_TRUE(second);
  RecordPtr<Names1> first = newRecord<Names1>();
  setArray(first->phones, first->phoneCount, arrayOf(second->phones, second->phoneCount));
  setArray(first->temps, first->tempCount, arrayOf(second->temps, second->tempCount));
  setArray(first->phonePool, first->phonePoolSize, arrayOf(second->phonePool, second->phonePoolSize));
  first->silencePhone = second->silencePhone;
  setArray(first->stateNameOffset, first->stateNameCount, arrayOf(second->stateNameOffset, second->stateNameCount));
  setArray(first->statePool, first->statePoolSize, arrayOf(second->statePool, second->statePoolSize));
  ASSERT_EQ(second->extraStateCount, 0);
  const RecordPtr<Names> firstAsNew = namesConvert1to3(first.get());

  const Samples audio = speakTones("...no...goon.");
  const auto hear = [&](const std::string& model) {
    Listener listener(true, model);
    listener.push(audio);
    return listener.finish();
  };
  const std::vector<std::string> expected = hear(modelBytes());
  ASSERT_THAT(expected, ElementsAre(kFirstNo, testing::StartsWith("go on 790-1200, ")));
  EXPECT_EQ(hear(modelWith(makeObject(std::move(second)), *names)), expected) << "nn/descript2";
  EXPECT_EQ(hear(modelWith(makeObject(std::move(first)), *firstAsNew)), expected) << "nn/descript";
}

TEST(ToneSpotter, TimesStayAbsoluteWhenTheFrameCounterStartsAgainAndListeningAllocatesNothing) {
  const CountingHeap heap;
  {
    Listener listener;
    listener.push(speakTones("...no....."));
    const Samples second = speakTones("..........");
    const size_t warm = heap.allocations();
    for (int i = 1; i < 655; ++i) listener.push(second);
    EXPECT_EQ(heap.allocations(), warm);

    listener.push(speakTones("...no....."));  // Frame 65534 lies in the "n".
    EXPECT_THAT(listener.finish(),
                ElementsAre(kFirstNo, "no 655290-655500, no 655290-655500, n 655290-655400, o 655400-655500, "));
  }
  vrnTearDown();
}

}  // namespace
}  // namespace vrn::test
