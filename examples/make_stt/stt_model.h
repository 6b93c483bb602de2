// A speech-to-text task model around a CTC acoustic net:
//
//   "audio-pcm" [-> "speech-vad" -> "stt": ] "pad" -> "feature" -> "window" -> "acmodel" -> "decoder" [-> "crf"]
//     [-> "fasttext"] [-> "nlu"] [-> "bert"] [-> filters] [-> "norm"]
//     -> "partials" (^result-partial) -> "results" (^result)
//
// "speech-vad", with the elements named "speech-" before it, passes on the audio of each utterance and tells the
// decoder where it begins and ends; the elements from "pad" on then stand in the bin "stt", which the detector resets
// as each utterance begins.
// "pad" adds the silence that lets the last window be decoded, "feature" makes 80 log mel energies every 10 ms, and
// "window" gives the net windows of W frames that advance by T. "stream" writes the geometry into them again when one
// of its numbers is set; "context" is the context definition that it keeps in step. "interval" is both the latency
// of the windows and the time between partial results. "crf" marks the entities of a final result and "fasttext"
// gives it an intent, which the handler ^nlu-intent hears; "nlu" reads its words through an NLU transducer in place of
// both, and "bert" through a BERT net. Further result filters, such as other NLU elements, follow them in the order
// given, and then "norm", which rewrites the values of the entities that all of them found with text-normalisation
// rules.
#pragma once

#include <string>
#include <vector>

#include "model_builder/model_builder.h"

namespace vrn {

struct SttModelSpec {
  std::vector<std::string> tokens;  // In output order, without the blank, which is the net's last output.
  std::string net;                  // The bytes of an ONNX model: "x" [1, 80, W] and "length" to "y" [1, W / F, V].
  std::string languageModel;        // A binary trie n-gram model of the tokens, or nothing.
  bool greedy = false;              // The greedy decoder in place of the beam search.
  std::string entities;             // The bytes of a CRF++ model, or nothing.
  std::string intents;              // The bytes of a fastText classifier, or nothing.
  std::string nlu;                  // An NLU transducer in the library's stream form, or nothing.
  std::string textNorm;             // A stored object of text-normalisation rules ("textnorm/regexpC5"), or nothing.

  // A BERT net that labels the words with an intent and entities, or none.
  struct Bert {
    // The bytes of an ONNX model: "input_ids" and "attention_mask" to "intent_logits" and "slot_logits".
    std::string net;
    std::vector<std::string> pieces;    // The word pieces, each at its id; "[CLS]", "[SEP]" and "[UNK]" among them.
    std::vector<std::string> intents;   // One for each intent logit.
    std::vector<std::string> entities;  // One for each slot logit of a token; the first means no entity.
  } bert;

  struct Filter {
    std::string name;
    std::string type;  // A "spot-result" filter.
    BinBuilder::Settings settings;
  };
  std::vector<Filter> filters;  // After "crf" and "fasttext"; their intents and entities are heard as theirs.
  // The energy detector of make-vad in front, whose ends of speech the decoder hears; the beam search then gives a
  // final result as soon as it has decoded up to the end, and again once the detector has confirmed the end.
  bool endpoints = false;
};

// What leads the names of the elements from "pad" on, relative to the model's root: "stt." behind the detector.
std::string sttElementPrefix(const SttModelSpec& spec);

// Fills an empty model of task type "lvcsr". Throws on a net whose shapes do not fit the tokens, on rules that are
// not a whole object of text-normalisation rules, and on word pieces that repeat or lack a special piece.
void buildSttModel(ModelBuilder& model, const SttModelSpec& spec);

}  // namespace vrn
