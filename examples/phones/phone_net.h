// A phone net with all that is needed to run it, as train-phone-net writes it and make-spotter reads it.
#pragma once

#include <string>

#include "core/container/object.h"

namespace vrn::examples {

// In the name set, a phone that stands for whatever is said before or after a phrase. The net has no output for it.
inline constexpr std::string_view kAnyPhoneName = ".any";

// The file holds the four as packed containers, in this order.
struct PhoneNet {
  // Both throw on failure, which leaves a file that was at `path` as it was.
  static PhoneNet load(const std::string& path);
  void save(const std::string& path) const;

  // Throws, naming `path`, unless the net reads what the front end gives and scores every state of the name set: a
  // model made of parts that do not fit would be refused when it runs.
  void requireFittingParts(const std::string& path) const;

  RcPtr<CntrObj> filterBank;  // FbankConstants: audio to frames.
  RcPtr<CntrObj> context;     // fcontextObC: frames to the net's input.
  RcPtr<CntrObj> net;         // DnnC.
  RcPtr<CntrObj> names;       // Names: what its outputs stand for.
};

}  // namespace vrn::examples
