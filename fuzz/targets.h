// One function for each kind of input that comes from outside the library. Each must return, whatever the bytes, with
// nothing leaked; one that sees a broken promise aborts.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace vrn::fuzz {

// Why the library refused the input; empty if it took it.
using Complaint = std::string;
using Target = Complaint(std::string_view bytes);

Complaint model(std::string_view bytes);      // A task model, which is loaded, run on a little audio, saved and copied.
Complaint container(std::string_view bytes);  // A packed object.
Complaint wave(std::string_view bytes);       // An audio file.
Complaint settings(std::string_view bytes);   // Setting text for a spotter and a voice-activity model.
Complaint grammar(std::string_view bytes);    // Grammar text; after a NUL, the pronunciation of the word "x".
Complaint lmwords(std::string_view bytes);    // A binary count file's word section, or a vocabulary file.
Complaint lmtext(std::string_view bytes);     // A text count file, which is read for words and merged.
Complaint kenlm(std::string_view bytes);      // The order, then KenLM count records over a small vocabulary.
Complaint arpa(std::string_view bytes);       // ARPA text of a back-off model, read into a transducer.
Complaint regex(std::string_view bytes);      // Grammar-specification text.
Complaint semantics(std::string_view bytes);  // A semantics string.
// A packed object, then a text for it: normalisation rules, a pronunciation model, an orthographic normaliser.
Complaint textrules(std::string_view bytes);
Complaint pronunciation(std::string_view bytes);
Complaint orthnorm(std::string_view bytes);
Complaint lvcsr(std::string_view bytes);    // A graph, search settings and frames for the LVCSR search.
Complaint lmtrie(std::string_view bytes);   // An n-gram model in the binary trie format, which is queried.
Complaint classes(std::string_view bytes);  // A class transducer's stream form.
Complaint phrases(std::string_view bytes);  // Setting text of state durations, or of a custom vocabulary.
Complaint streams(std::string_view bytes);  // A tagged stream object of any kind: transducers and hash tables.
Complaint records(std::string_view bytes);  // A packed record of a transducer or a symbol table.
// After a byte that chooses the form: AT&T text, read into a dynamic or a nano transducer, or graph text.
Complaint graphtext(std::string_view bytes);
// After a byte that chooses the form: a symbol table, a string hash table of one of three kinds, a Bloom filter.
Complaint tables(std::string_view bytes);
// After a byte that gives the order and the form: a text or binary count file, read into both trainers.
Complaint counts(std::string_view bytes);
// After a four-byte length, a model, and then a text for it: a CRF++ tagger, a fastText classifier.
Complaint crf(std::string_view bytes);
Complaint fasttext(std::string_view bytes);
// After a byte that chooses the kind, and a four-byte length: a BERT vocabulary, and then words for it.
Complaint bert(std::string_view bytes);
// A packed task-data, saved-user, enrollment or search record of any stored layout.
Complaint taskdata(std::string_view bytes);

inline void expect(bool holds) {
  if (!holds) std::abort();
}

}  // namespace vrn::fuzz
