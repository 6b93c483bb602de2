// What the trainer's drivers print on standard error.
#pragma once

#include "nn/train/net_layout.h"
#include "nn/train/pool.h"
#include "nn/train/train_options.h"

namespace vrn {

// Padded to one width.
const char* activationColumn(DnnActivation activation);

// The settings, the layers and the data sets.
void printTrainingHeader(const NetLayout& layout, const DnnTrainData& trainSet, const DnnTrainOptions& options);

// Overwrites the current line.
void printPassProgress(const NnPassSums& sums, size_t total, bool isTraining);

// A numbered trace line, at the highest verbosity only.
void printCheck(int verbosity, int number, const char* prefix = "");

}  // namespace vrn
