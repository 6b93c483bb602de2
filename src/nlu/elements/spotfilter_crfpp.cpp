// "spotfilter-crfpp": marks the entities of each final result's text with a CRF model over its words.
//
// Each word gets a tag, "B-" and a label where an entity begins, "I-" and a label where it goes on, "O" outside one. An
// entry of the phrase list with at least one entity gets one NLU list: its words, with "{ " and the label before each
// entity, scored by the tag's probability in units of 2^-28, and "}" after it.
#include <algorithm>
#include <memory>
#include <string>

#include "core/container/keyed_values.h"
#include "dataflow/element/element.h"
#include "dataflow/element/error.h"
#include "nlu/crf/crf_model.h"
#include "search/filters/result_filter.h"
#include "speech/nlu_brackets.h"

namespace vrn {
namespace {

constexpr double kProbabilityScale = 268435456.0;

class CrfppEntities final : public ResultFilter {
 public:
  using Self = CrfppEntities;
  static constexpr ElementInfo kInfo{ElementClass::SpotFilter, "spotfilter-crfpp", "NLU entity labeling with CRF++"};

  static constexpr auto settings() {
    return settingTable(setting<&Self::setConfig>(Key::Config).accepts<KeyedStream>());
  }

  static int registerNotices() {
    return dataFlowRegisterOssComponent("CRF++", "BSD", "Taku Kudo", "https://taku910.github.io/crfpp/");
  }

 private:
  Status setConfig(const RecordRef<KeyedStream>& config) {
    tagger_.reset();
    model_.reset();
    const std::span<const uint8_t> bytes = config ? valuesOf(*config) : std::span<const uint8_t>();
    if (bytes.empty()) return {};
    std::string why;
    model_ = crf::Model::fromBytes(bytes, why);
    if (!model_) return fail(DataFlowRC::InvalidArgument, "Could not load CRF++ model.");
    tagger_ = std::make_unique<crf::Tagger>(*model_);
    return {};
  }

  Status process(DataFlowDecoderResult& result, bool& passes) override {
    passes = true;
    if (result.has(DataFlowDecoderResult::kPartial) || !tagger_) return {};
    if (!result.nluLists.empty()) {
      dataFlowDescribeError(*this, "CRF++: Not overriding existing NLU result.");
      return {};
    }
    const size_t entries = result.phrase ? result.phrase->count() : 0;
    result.nluLists.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
      std::string_view text = result.phrase->segments[i].label;
      size_t leading = 0;
      if (i == 0) {
        text.remove_prefix(std::min(text.size(), size_t(std::max(result.nluTextStart, 0))));
        const size_t words = result.words ? result.words->count() : 0;
        leading = std::min(words, size_t(std::max(result.leadingWordCount, 0)));
      }
      if (!tag(text, leading, result, result.nluLists[i])) break;
    }
    return {};
  }

  // False after describing why the text could not be tagged; the entry then has no list.
  bool tag(std::string_view text, size_t leading, const DataFlowDecoderResult& result, Vector<Owned<seglist>>& nlu) {
    // One word a line. Consecutive blanks would make an empty line, which ends the sequence, so empty words are
    // skipped.
    std::string lines;
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) lines.append(text.substr(start, end - start)).push_back('\n');
      start = end + 1;
    }
    if (!tagger_->parse(lines)) {
      dataFlowDescribeError(*this, "CRF++ %s", tagger_->error().c_str());
      return false;
    }
    if (tagger_->columns() != 1) {
      dataFlowDescribeError(*this, "CRF++ expecting a single output column, not xsize == %zu.\n", tagger_->columns());
      return false;
    }
    const size_t tokens = tagger_->size();
    size_t begins = 0;
    for (size_t k = 0; k < tokens; ++k) begins += tagger_->y2(k).starts_with('B');
    if (begins == 0) return true;

    Owned<seglist> list = wordListNew(leading + tokens + 2 * begins);
    auto next = list->segments.begin();
    for (size_t w = 0; w < leading; ++w) (next++)->label = result.words->segments[w].label;
    bool open = false;
    for (size_t k = 0; k < tokens; ++k) {
      const std::string_view tagText = tagger_->y2(k);
      const char kind = tagText.empty() ? '\0' : tagText[0];
      if (kind != 'B' && kind != 'I' && kind != 'O') {
        dataFlowDescribeError(*this, "CRF++ encountered unknown tag \"%.*s\".", int(tagText.size()), tagText.data());
        return false;
      }
      if (kind != 'I' && open) (next++)->label = kNluClosing;
      if (kind == 'B') {
        next->label = nluOpening(tagText.substr(std::min<size_t>(2, tagText.size())));
        (next++)->score = int32_t(tagger_->prob(k) * kProbabilityScale);
      }
      if (kind != 'I') open = kind == 'B';
      (next++)->label = tagger_->x(k, 0);
    }
    if (open) (next++)->label = kNluClosing;
    nlu.push_back(std::move(list));
    return true;
  }

  std::unique_ptr<crf::Model> model_;
  std::unique_ptr<crf::Tagger> tagger_;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_spotfilterCrfpp, CrfppEntities)

}  // namespace vrn
