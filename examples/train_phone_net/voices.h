// The voices that the net learns from: synthetic ones, and prompts that people recorded.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace vrn::examples {

enum class Synthesiser { Flite, Festival, Espeak, Recording };

// A range of factors.
struct Range {
  float low, high;
};

struct Voice {
  Synthesiser synthesiser;
  std::string_view name;  // A recording's is espeak-ng's name of its language.
  Range pitch;            // Asked of the synthesiser.
  Range speed;            // Of playing back. Faster is a shorter vocal tract.
};

inline constexpr Range kLowPitch{0.75F, 1.7F}, kHighPitch{0.65F, 1.4F}, kFixedPitch{1, 1};
inline constexpr Range kMan{0.9F, 1.28F}, kWoman{0.82F, 1.15F};

// clang-format off
inline constexpr std::array kVoices{
    Voice{Synthesiser::Flite,    "awb",                   kLowPitch,   kMan},
    Voice{Synthesiser::Flite,    "kal16",                 kLowPitch,   kMan},
    Voice{Synthesiser::Flite,    "rms",                   kFixedPitch, kMan},
    Voice{Synthesiser::Flite,    "slt",                   kHighPitch,  kWoman},
    Voice{Synthesiser::Festival, "cmu_us_slt_arctic_hts", kFixedPitch, kWoman},
    Voice{Synthesiser::Festival, "ked_diphone",           kLowPitch,   kMan},
};

// Espeak-ng's English voices. Nets that heard them found fewer phrases in real speech, so they are left out of the
// training, and speak only the continuous speech that the operating points are tuned on.
inline constexpr std::array kEspeakVoices{
    Voice{Synthesiser::Espeak,   "en-us",                 kLowPitch,   kMan},
    Voice{Synthesiser::Espeak,   "en-us+f3",              kHighPitch,  kWoman},
    Voice{Synthesiser::Espeak,   "en-gb-x-rp+m4",         kLowPitch,   kMan},
    Voice{Synthesiser::Espeak,   "en-gb-scotland+f2",     kHighPitch,  kWoman},
    Voice{Synthesiser::Espeak,   "en-029+m2",             kLowPitch,   kMan},
    Voice{Synthesiser::Espeak,   "en-gb-x-gbclan+f4",     kHighPitch,  kWoman},
};

// Their speakers' own speed is the middle of the range. The Spanish prompts are not among them: their speaker also
// reads the English prompts that `bench/wake_word.sh` measures on, and a net that has heard her is not measured fairly.
inline constexpr Range kRecordedSpeed{0.88F, 1.14F};
inline constexpr std::array kRecordedVoices{
    Voice{Synthesiser::Recording, "fr", kFixedPitch, kRecordedSpeed},
    Voice{Synthesiser::Recording, "it", kFixedPitch, kRecordedSpeed},
    Voice{Synthesiser::Recording, "ru", kFixedPitch, kRecordedSpeed},
};
// clang-format on
inline constexpr std::span kFliteVoices = std::span(kVoices).first<4>();

}  // namespace vrn::examples
