// Trains a float feed-forward net by back-propagation over mini-batches, on the caller's thread or on a pool.
//
// On the single device "CPUx1" a call repeats bit for bit. In a pool every worker trains its own copy of the weights on
// the samples it claims, and the copies are averaged.
#pragma once

#include "core/records/dnn.h"
#include "nn/train/train_options.h"

namespace vrn {

struct DnnTrainResult {
  NnError error = NnError::None;
  int epoch = -1;  // The one in which a stop rule fired, or else the end epoch. -1 on failure.
  // With NonFiniteFeature: the index in its set's float rows of the first value that is infinite or not a number.
  size_t badValue = 0;
};

// Overwrites the net's weights after every epoch that counts, which one that diverged never does. Features that are
// not all finite are refused before training (the training set's first, then the cross-validation set's), and a call
// whose epochs all diverged fails.
//
// A sigmoid or clipped-ReLU output trains on the targets if there are any, and otherwise on the labels; a softmax
// output on the labels, with cross-entropy; a ReLU or linear output on the targets. Hidden layers may be any of these
// but softmax.
DnnTrainResult dnnTrainM(DnnF& net, const DnnTrainData& trainSet, const DnnTrainOptions& options);

}  // namespace vrn
