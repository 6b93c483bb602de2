// The messages that combining nets and name sets prints, one function each.
#pragma once

namespace vrn::combine_messages {

void listedNetMissing(int index);
void layerSizesDiffer(int layer, int firstSize, int index, int size);
void weightCountsDiffer(unsigned firstCount, int index, unsigned count);
void noNetsToAverage();
void firstNetMissing();
void categoryNotFound();
void weightsMisjoined(int supplied, int expected);
void tooManySharedLayers();
void netKindsDiffer();
void netKindNotHandled();
void alignedKindNotSupported();
void namesNotPruned(const char* reason);  // The reason is empty or ends in a new line.
void namesNotRenamed(const char* reason);
void namesDamaged();

}  // namespace vrn::combine_messages
