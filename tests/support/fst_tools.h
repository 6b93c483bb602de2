// Transducers handed to the public finite-state tools and back, by label ids: each side's ids are the tools' labels,
// 0 being ε on both. The tools know one start state, so a machine with several is given one first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/paths.h"
#include "zarn/graph/dynatrans.h"

namespace vrn::test {

// AT&T text with numeric labels of what the start states reach; a lazy kind is expanded on the way.
std::string numericAtt(const zarn_trans& t);

// The tools' binary form of t, compiled in `dir` under `name`; answers its path.
std::string compileFst(const TempDir& dir, const std::string& name, const zarn_trans& t);

// Runs a command that must succeed and answers its standard output.
std::string runTool(const std::string& command);

// Reads the tools' AT&T text (numeric labels) over the given tables, whose ids the labels are.
RcPtr<dynatrans> readNumericAtt(const std::string& text, zarn_symtab* inputs, zarn_symtab* outputs);

// Runs `pipeline`, tools that read a compiled machine on standard input and write one, on each of the machines given
// as numeric AT&T text, all in one shell so that many small machines cost little; answers the tools' text of each
// result, or none where the pipeline failed.
std::vector<std::optional<std::string>> runOnEach(const TempDir& dir, const std::vector<std::string>& atts,
                                                  const std::string& pipeline);

// Whether the tools find the two machines equal; `random` checks paths at random for machines that are not
// deterministic acceptors.
bool fstEquivalent(const std::string& a, const std::string& b, bool random);

}  // namespace vrn::test
