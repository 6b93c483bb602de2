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
Complaint lvcsr(std::string_view bytes);    // A graph, search settings and frames for the LVCSR search.
Complaint classes(std::string_view bytes);  // A class transducer's stream form.

inline void expect(bool holds) {
  if (!holds) std::abort();
}

}  // namespace vrn::fuzz
