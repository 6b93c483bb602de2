#include "dataflow/element/classes.h"

namespace vrn {
namespace {

constexpr DataFlowClass kClasses[] = {
    {ElementClass::AcousticModel, "acoustic model", {{"feature", "feature vectors"}, {"state-mask", "partial evaluation state mask vector"}}, {{"state-log-prob", "frame state log probability vector"}}, {Key::Names}},
    {ElementClass::Adapt, "model adaptation", {{"audio-pcm-object", "DataFlowAudio objects"}}, {{"signal", "VAD signalling (reset)"}}},
    {ElementClass::AudioSegment, "audio stream segmentation", {{"audio-pcm", "PCM encoded audio samples"}}, {{"audio-pcm-object", "DataFlowAudio objects"}}},
    {ElementClass::Channel, "channel operations", {{"source:0", "source channel"}}, {{"sink:0", "first output channel"}, {"sink:1", "second output channel"}}},
    {ElementClass::Convert, "model conversion", {{"source:0", "NULL source channel"}}, {}},
    {ElementClass::Bin, "dataflow"},
    {ElementClass::Decoder, "speech decoder", {{"state-log-prob", "frame state log probability vector"}, {"marker", "optional endpoint metadata"}}, {{"spot-result", "DataFlowDecoderResult objects"}, {"state-mask", "partial evaluation state mask vector"}}},
    {ElementClass::Error, "error"},
    {ElementClass::FeatureFilter, "feature filter", {{"feature", "source frame feature vectors"}}, {{"feature", "modified frame feature vectors"}}, {Key::ScalarSize}},
    {ElementClass::FeatureFilterVad, "feature filter with VAD support", {{"feature", "source frame feature vectors"}, {"marker", "optional endpoint metadata"}}, {{"feature", "modified frame feature vectors"}}, {Key::ScalarSize}},
    {ElementClass::Psd, "power spectral density", {{"audio-pcm", "PCM encoded audio samples, s16"}}, {{"magnitude", "power spectrum magnitude, u32"}, {"right-shift", "power spectrum scale factor, s16"}, {"phase", "spectral phase, s16"}}, {Key::Callback, Key::FrameSizeMs, Key::WindowSizeMs, Key::SampleCount, Key::SamplesPerSecond, Key::UsePhase}},
    {ElementClass::PsdFilter, "power spectral density filter", {{"magnitude", "power spectrum magnitude"}, {"right-shift", "power spectrum scale factor"}}, {{"feature", "frame feature vectors"}, {"log-energy", "frame log energy"}}, {Key::OutputElementSize, Key::OutputElementsPerFrame, Key::UseLogEnergy, Key::LogPlusOne}},
    {ElementClass::Transform, "generic vector transform", {{"source", "source vector"}}, {{"transform", "transformed source vector"}}},
    {ElementClass::Synthesis, "audio synthesis", {{"magnitude", "power spectrum magnitude, u32"}, {"right-shift", "power spectrum scale factor, s16"}, {"phase", "spectral phase, s16"}}, {{"audio-pcm", "PCM encoded audio samples, s16"}}},
    {ElementClass::Feature, "feature extractor", {{"audio-pcm", "PCM encoded audio samples"}}, {{"feature", "frame feature vectors"}, {"log-energy", "frame log energy"}}, {Key::Callback, Key::FrameSizeMs, Key::SampleCount, Key::SamplesPerSecond, Key::UseLogEnergy}},
    {ElementClass::History, "element history buffer", {{"source", "generic source channel"}}, {{"pass-through", "source pass-through"}}, {Key::Callback, Key::ElementCount, Key::ElementSize, Key::BufferSize, Key::BufferStream, Key::FirstIndex, Key::LastIndex, Key::FromIndex, Key::ToIndex}},
    {ElementClass::SpotEnergy, "phrase-spot result filter", {{"spot-result", "DataFlowDecoderResult objects"}, {"log-energy", "frame log energy"}}, {{"spot-result", "DataFlowDecoderResult objects"}}},
    {ElementClass::SpotProbFilter, "phrase-spot result filter", {{"state-log-prob", "frame state log probability vector"}, {"spot-result", "DataFlowDecoderResult objects"}}, {{"spot-result", "DataFlowDecoderResult objects"}}},
    {ElementClass::SpotFilter, "phrase-spot result filter", {{"spot-result", "DataFlowDecoderResult objects"}}, {{"spot-result", "DataFlowDecoderResult objects"}}},
    {ElementClass::SpotFilter2, "phrase-spot results filter, two-into-one", {{"spot-result:0", "DataFlowDecoderResult objects"}, {"spot-result:1", "DataFlowDecoderResult objects"}}, {{"spot-result", "DataFlowDecoderResult objects"}}},
    {ElementClass::SpotAudio, "phrase-spot result audio filter", {{"spot-result:0", "DataFlowDecoderResult objects"}, {"audio-pcm", "PCM encoded audio samples"}, {"spot-result:1", "DataFlowDecoderResult objects"}, {"end-token", "slot 1 end signalling"}}, {{"spot-result:0", "DataFlowDecoderResult objects"}, {"audio-pcm", "segmented audio samples"}, {"spot-result:1", "DataFlowDecoderResult objects"}}},
    {ElementClass::ChannelCopy, "channel copy test", {{"chan:0", "generic channel 0"}}, {{"chan:1", "generic channel 1"}}},
    {ElementClass::Vad, "voice activity detector", {{"feature", "frame feature vectors"}, {"log-energy", "frame log energy"}, {"audio-pcm", "PCM encoded audio samples"}, {"signal", "signalling channel, no data"}}, {{"audio-pcm", "PCM encoded audio samples"}}},
    {ElementClass::Vad1, "voice activity detector", {{"in:0", "vad features"}, {"signal", "signalling channel, no data"}}, {{"audio-pcm", "PCM encoded audio samples"}, {"end-token", "One byte signalling VAD endpoint"}, {"marker", "audio-pcm endpoint metadata"}}},
    {ElementClass::Window, "context window", {{"source", "input elements"}}, {{"context", "context-windowed output"}}},
    {ElementClass::Pointwise1, "unary pointwise vector operation", {{"in:0", "input vector"}}, {{"out:0", "output vector"}}},
    {ElementClass::Pointwise1Shift, "unary pointwise vector operation with exponent", {{"in:0", "input vector"}, {"right-shift", "input vector exponent"}}, {{"out:0", "output vector"}}},
    {ElementClass::Pointwise2, "binary pointwise vector operation", {{"in:0", "first input vector"}, {"in:1", "second input vector"}}, {{"out:0", "output vector"}}},
    {ElementClass::VectorScalar, "vector-scalar operation", {{"in:0", "input vector"}, {"scalar:0", "scalar input"}}, {{"out:0", "output vector"}}},
    {ElementClass::Constant, "constant data source", {}, {{"out:0", "constant output"}}},
    {ElementClass::Switch, "channel switching", {{"in:0", "1st source channel"}, {"in:1", "2nd source channel"}}, {{"out:0", "1st output channel"}, {"out:1", "2nd output channel"}}},
    {ElementClass::Config, "configuration"},
    {ElementClass::Island, "island"},
    {ElementClass::AudioFilter, "audio filter", {{"audio-pcm", "PCM encoded audio samples"}}, {{"audio-pcm", "PCM encoded audio samples"}}},
    {ElementClass::AudioPad, "audio filter with optional padding", {{"audio-pcm", "PCM encoded audio samples"}, {"marker", "optional endpoint metadata"}}, {{"audio-pcm", "PCM encoded audio samples"}}},
    {ElementClass::PsdMagnitude, "power spectrum magnitude transform", {{"magnitude", "power spectrum magnitude, u32"}, {"right-shift", "power spectrum scale factor, s16"}}, {{"magnitude", "power spectrum magnitude, u32"}, {"right-shift", "power spectrum scale factor, s16"}}, {Key::Callback, Key::FrameSizeMs, Key::WindowSizeMs, Key::SampleCount, Key::SamplesPerSecond, Key::UsePhase}},
};

static_assert(std::size(kClasses) == kElementClassCount);
static_assert(std::ranges::is_sorted(kClasses, {}, &DataFlowClass::index));

}  // namespace

const DataFlowClass& dataFlowClass(ElementClass index) { return kClasses[static_cast<size_t>(index)]; }

}  // namespace vrn
