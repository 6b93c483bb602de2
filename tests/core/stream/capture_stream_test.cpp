/*
 * Runs the capture stream against a device whose audio and failures are scripted, and once against
 * ALSA. The test thread queues events with play, another thread fetches them through
 * ScriptedDevice::read, and the test takes the audio out with Scripted::read. Samples are running
 * numbers, so a lost, repeated or reordered buffer shows in the values. Where a test depends on
 * how much has been fetched, settle must come between play and the next step.
 */
#include "core/stream/capture_stream.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <numeric>

#include "stream_fixture.h"

namespace vrn::test {
namespace {

using enum StreamCode;
using Samples = std::vector<int16_t>;
using CaptureThread = StreamFixture;

// Plays a script in which Ok stands for a buffer of running numbers, and any other code for that failure.
class ScriptedDevice final : public CaptureDevice {
 public:
  StreamStatus open(const CaptureFormat& asked) override {
    format = asked;
    isOpen = refusal.ok();
    return refusal.copy();
  }

  // Being called with an empty script means that all earlier events have been dealt with, which is
  // what settle waits for. With nothing to play it gives up after 2 ms and returns 0 with the
  // status untouched, so an idle device is not a failed one.
  size_t read(std::span<int16_t> samples, StreamStatus& status) override {
    std::unique_lock lock(mutex_);
    drained_ = script_.empty();
    changed_.notify_all();
    if (!changed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !script_.empty(); })) return 0;
    const StreamCode code = script_.front();
    script_.pop_front();
    if (code == Ok) {
      for (int16_t& sample : samples) sample = next_++;
      return samples.size();
    }
    status = code == Overrun ? StreamStatus{code} : StreamStatus{code, "unplugged"};
    return 0;
  }

  void close() override { isOpen = false; }

  void play(size_t count, StreamCode code = Ok) {
    const std::lock_guard lock(mutex_);
    script_.insert(script_.end(), count, code);
    // Without this, a settle right after play could return on the drained state from before, with
    // the new events still unfetched.
    drained_ = false;
    changed_.notify_all();
  }

  // Returns when the stream has dealt with all that was played, and has come back for more.
  void settle() {
    // Only read sets drained_, so this blocks for good unless the stream is open and fetching.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return drained_; });
  }

  CaptureFormat format;
  StreamStatus refusal;
  bool isOpen = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<StreamCode> script_;
  bool drained_ = false;
  int16_t next_ = 0;
};

struct Scripted {
  // The stream takes over the device, so the raw pointer is fetched before the move and is good
  // only while the stream lives.
  explicit Scripted(CaptureMode mode = CaptureMode::FewWakeUps, unsigned rate = 16000, int option = 0) {
    Owned<ScriptedDevice> owned = makeOwned<ScriptedDevice>();
    device = owned.get();
    stream = streamAudioDeviceNew(2, rate, option, mode, std::move(owned));
  }

  // Shrinks to the samples that arrived, so a read that fails at once compares equal to an empty
  // vector.
  Samples read(size_t count) const {
    Samples samples(count);
    samples.resize(streamRead(*stream, samples.data(), sizeof(int16_t), count));
    return samples;
  }

  ScriptedDevice* device;
  RcPtr<ByteStream> stream;
};

Samples running(size_t first, size_t count) {
  Samples samples(count);
  std::iota(samples.begin(), samples.end(), static_cast<int16_t>(first));
  return samples;
}

TEST_F(CaptureThread, AsksTheDeviceToHoldAboutAThirdOfASecond) {
  // The higher rate gets more buffers, not larger ones: 3 * 3200 = 9600 samples against 5 * 3200 =
  // 16000.
  const std::tuple<CaptureMode, unsigned, unsigned, unsigned> cases[] = {{CaptureMode::FewWakeUps, 16000, 3200, 3},
                                                                         {CaptureMode::FewWakeUps, 48000, 3200, 5},
                                                                         {CaptureMode::LowLatency, 16000, 240, 20}};
  for (const auto& [mode, rate, samples, count] : cases) {
    const Scripted capture(mode, rate);
    ASSERT_EQ(streamOpen(*capture.stream), Ok);
    EXPECT_THAT(capture.device->format, testing::FieldsAre(2, rate, samples, count));
  }
}

// Ten buffers of 240 are 2400 samples, of which 2100 are read and 300 dropped by the close.
// Without settle, buffers still in the script would turn up after the reopening, where 2400 is
// expected first.
TEST_F(CaptureThread, ReadsWaitForAudioAndACloseDropsTheRest) {
  const Scripted capture(CaptureMode::LowLatency);
  capture.device->play(10);
  EXPECT_EQ(capture.read(100), running(0, 100));
  EXPECT_EQ(capture.read(2000), running(100, 2000));
  capture.device->settle();
  EXPECT_EQ(streamClose(*capture.stream), Ok);
  EXPECT_FALSE(capture.device->isOpen);

  capture.device->play(1);
  EXPECT_EQ(capture.read(240), running(2400, 240));
}

// The queue holds 50 buffers of 3200, which is 160000 samples. The read that reports the overrun
// takes nothing, so the buffer played after it finds no room either. Each round thus uses up 52
// buffers and delivers the first 50. The numbers wrap at 16 bits on both sides of the comparison.
TEST_F(CaptureThread, ReportsEachOverrunOnceAndGoesOn) {
  const Scripted capture;
  const Outcome overrun(Overrun, "Buffer overrun, stream not read from in time.");
  ASSERT_EQ(streamOpen(*capture.stream), Ok);
  for (size_t round = 0; round < 4; ++round) {
    capture.device->play(51);  // One more than fits.
    capture.device->settle();
    EXPECT_EQ(capture.read(1), Samples());
    EXPECT_EQ(outcome(capture.stream), overrun);
    capture.device->play(1);
    capture.device->settle();
    EXPECT_TRUE(capture.read(160000) == running(round * 52 * 3200, 160000));
  }

  capture.device->play(1, Overrun);
  EXPECT_EQ(capture.read(1), Samples());
  EXPECT_EQ(outcome(capture.stream), overrun);
  capture.device->play(1);
  EXPECT_EQ(capture.read(3200).size(), 3200u);
}

// One scripted failure is reported by all three reads, so it sticks. The 3200 samples from before
// it must still arrive, in whichever read.
TEST_F(CaptureThread, ADeviceThatFailsNeverLeavesTheReaderWaiting) {
  const Scripted capture;
  capture.device->play(1);
  capture.device->play(1, Failed);
  size_t delivered = 0;
  for (int i = 0; i < 3; ++i) {
    delivered += capture.read(5000).size();
    EXPECT_EQ(outcome(capture.stream), Outcome(Failed, "unplugged"));
  }
  EXPECT_EQ(delivered, 3200u);
}

TEST_F(CaptureThread, SaysWhyItCannotOpen) {
  const Scripted busy;
  busy.device->refusal = {NotFound, "busy"};
  const std::string byName = "Device name format specifiers are not supported on this platform. Use device ID";
  const Outcome unsupported(NotFound, "Live audio is not supported on this platform");
  const struct {
    RcPtr<ByteStream> stream;
    Outcome made, opened;
  } cases[] = {
      {busy.stream, {}, {NotFound, "busy"}},
      {Scripted(CaptureMode::LowLatency, 16000, 1).stream, {InvalidMode, "Invalid mode."}, {NotFound, "Invalid mode."}},
      {streamAudioDeviceNew(0, 16000, 0, CaptureMode::LowLatency, nullptr), {}, unsupported},
      {streamFromAudioDevice(AudioDeviceSelector::NameAndFormat), {NotFound, byName}, unsupported},
      {streamFromAudioDevice(AudioDeviceSelector{3}),
       {FormatNotSupported, "Stream format is not supported."},
       unsupported},
  };
  for (const auto& c : cases) {
    // Checked before the opening, which replaces the outcome; for the unusual option it changes
    // the code but keeps the detail.
    EXPECT_EQ(outcome(c.stream), c.made);
    streamOpen(*c.stream);
    EXPECT_EQ(outcome(c.stream), c.opened);
  }
}

// ALSA's file plugin stands in for a microphone. Nothing paces it, so it soon overruns the queue.
TEST_F(CaptureThread, RecordsThroughAlsa) {
  const std::string samples = randomBytes(64000);
  writeFile(dir_ / "in.raw", samples);
  writeFile(dir_ / "alsa.conf",
            "pcm.default { type file slave.pcm { type null } file /dev/null infile \"" + dir_ / "in.raw" + "\" }\n");
  setenv("ALSA_CONFIG_PATH", (dir_ / "alsa.conf").c_str(), 1);

  const auto absent = streamFromAudioDevice(AudioDeviceSelector::IdAndFormat, 99, 16000u, 0);
  EXPECT_EQ(streamOpen(*absent), NotFound);
  if (makePlatformCaptureDevice()) {
    EXPECT_STREQ(streamErrorDetail(*absent), "snd_pcm_open: No such file or directory");
    for (const auto selector : {AudioDeviceSelector::Default, AudioDeviceSelector::DefaultLowLatency}) {
      const auto stream = streamFromAudioDevice(selector);
      std::string heard(samples.size(), '\0');
      size_t size = 0;
      // An overrun cuts a read short without ending the stream, so reading resumes where the last
      // piece stopped.
      do {
        size += streamRead(*stream, heard.data() + size, 1, heard.size() - size);
      } while (stream->code() == Overrun);
      EXPECT_EQ(outcome(stream), Outcome(Ok, ""));
      EXPECT_TRUE(heard == samples);
    }
  }
  // The path leads into this test's own directory, so it must not stay set for later tests.
  unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace
}  // namespace vrn::test
