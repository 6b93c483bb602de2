// A whole phrase-spotting task, made by hand for a language whose phones are pure tones:
//
//   "features" -> "window" -> "net" <-> "decoder" -> "results"
//
// It knows the phrases "go on" (phones g o, o n) and "no" (n o), has frames of 10 ms, and offers the usual keys.
#pragma once

#include <string>

#include "core/records/dnn.h"
#include "core/records/fbank.h"
#include "core/records/names.h"
#include "core/records/search.h"
#include "model_builder/model_builder.h"
#include "support/recordings.h"

namespace vrn::test {

// Its front end, net, phone names and search, each new.
RecordPtr<FbankConstants> toneFilterBank();
RecordPtr<DnnC> toneNet();
RecordPtr<Names> toneNames();
RecordPtr<searchfC> toneSearch(const Names& names);

// The element types must have been registered.
ModelBuilder toneSpotter();

// Only its input channel and its elements up to "decoder", in any bin.
void addToneSpotter(BinBuilder& model);

// What its elements are called.
struct ToneSpotterNames {
  std::string features = "features";
  std::string window = "window";
  std::string net = "net";
  std::string decoder = "decoder";
};

// The same over other parts of the same shapes.
void addToneSpotter(BinBuilder& model, RcPtr<CntrObj> filterBank, RcPtr<CntrObj> net, RcPtr<CntrObj> names,
                    RcPtr<CntrObj> search, const ToneSpotterNames& elements = {});
ModelBuilder toneSpotter(RcPtr<CntrObj> filterBank, RcPtr<CntrObj> net, RcPtr<CntrObj> names, RcPtr<CntrObj> search);

// 100 ms for each letter: the tone of 'g', 'o' or 'n', or silence for any other.
Samples speakTones(std::string_view phones);

// Values for all settings that "decoder-spotter" requires, followed by `more`.
BinBuilder::Settings spotterSettings(const BinBuilder::Settings& more);

}  // namespace vrn::test
