// The n-gram models in the binary trie format, which the speech-to-text decoder reads in place.
#include "core/base/memory.h"
#include "stt/lm/lmq_model.h"
#include "targets.h"

namespace vrn::fuzz {

Complaint lmtrie(std::string_view bytes) {
  // A block of exactly the size, so that the sanitizer sees a read past the end.
  const Vector<uint8_t> block(bytes.begin(), bytes.end());
  const Owned<LmqModel> model = lmqAllocModel(block);
  if (lmqRC(model.get()) != kLmqOk) {
    const Complaint text = lmqErrorText(model.get());
    expect(!text.empty());
    return text;
  }
  const LmqInfo info = lmqInfo(*model);
  expect(info.order >= 2 && info.order <= LMQ_MAX_ORDER);

  // Every listed word scored as the next word of one long sentence, and after the sentence start.
  LmqState begin;
  lmqBeginState(*model, begin);
  LmqState state = begin;
  auto score = [&](uint32_t index, LmqState& context) {
    LmqState next;
    lmqScore(*model, context, index, next);
    expect(next.length >= 0 && next.length < static_cast<int32_t>(info.order));
    context = next;
  };
  int listed = 0;
  const int listing = lmqVocab(model.get(), [&](uint32_t index, std::string_view) {
    expect(index < info.counts[0]);
    LmqState first = begin;
    score(index, first);
    score(index, state);
    return ++listed < 500;
  });
  expect(listing == kLmqOk || listing == kLmqFailed);
  // Indices that no listing gives, the one past the vocabulary among them.
  for (const uint32_t index : {0u, 1u, 2u, static_cast<uint32_t>(info.counts[0]), UINT32_MAX}) score(index, state);
  return {};
}

}  // namespace vrn::fuzz
