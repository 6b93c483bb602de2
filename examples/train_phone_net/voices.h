// The synthetic voices that the net learns from.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace vrn::examples {

enum class Synthesiser { Flite, Festival };

// A range of factors.
struct Range {
  float low, high;
};

struct Voice {
  Synthesiser synthesiser;
  std::string_view name;
  Range pitch;  // Asked of the synthesiser.
  Range speed;  // Of playing back. Faster is a shorter vocal tract.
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
// clang-format on
inline constexpr std::span kFliteVoices = std::span(kVoices).first<4>();

}  // namespace vrn::examples
