/*
 * Carries transducers to the command-line tools and back as numeric AT&T text. compileFst writes
 * what numericAtt prints and compiles it into a file whose path fstEquivalent can take, while
 * runOnEach takes such texts directly and gives back texts that readNumericAtt can parse. The text
 * has no mark for the start state: the first line's source is the start, which both directions
 * rely on. Files keep fixed names in the caller's directory, so a later call with the same names
 * overwrites them.
 */
#include "support/fst_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"

namespace vrn::test {

std::string numericAtt(const zarn_trans& t) {
  if (zarn_start_states(t).size() > 1) {
    // The copy keeps the old marks beside its new start 0.
    const RcPtr<dynatrans> single = zarn_single_start(t);
    // Copied out first, so that removing starts cannot disturb the walk over them. Afterwards 0 is
    // the one start left, and the call below goes no deeper.
    const std::vector<uint32_t> starts(zarn_start_states(*single).begin(), zarn_start_states(*single).end());
    for (const uint32_t s : starts) {
      if (s != 0) zarn_remove_start(*single, s);
    }
    return numericAtt(*single);
  }
  std::ostringstream text;
  // Nine significant digits bring any float back unchanged from decimal text.
  text.precision(9);
  bool any = false;
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t target) {
    text << source << ' ' << target << ' ' << zarn_arc_ilabel(t, arc) << ' ' << zarn_arc_olabel(t, arc) << ' '
         << zarn_arc_weight(t, arc) << '\n';
    any = true;
  });
  zarn_visit_states(t, [&](const zarn_trans&, uint32_t state) {
    if (zarn_is_final(t, state)) {
      // Without arcs, a final state would be on the first line and be read as the start, so only a
      // real start may be printed.
      if (!any && !zarn_is_start(t, state)) return;
      text << state << ' ' << zarn_final_weight(t, state) << '\n';
    }
  });
  return text.str();
}

std::string runTool(const std::string& command) {
  const CommandResult result = runCommand(command);
  EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
  return result.out;
}

std::string compileFst(const TempDir& dir, const std::string& name, const zarn_trans& t) {
  writeFile(dir / (name + ".att"), numericAtt(t));
  // Without the flag, fstcompile would renumber states in the order they appear.
  runTool("fstcompile --keep_state_numbering " + dir / (name + ".att") + " " + dir / (name + ".fst"));
  return dir / (name + ".fst");
}

RcPtr<dynatrans> readNumericAtt(const std::string& text, zarn_symtab* inputs, zarn_symtab* outputs) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new(inputs, outputs);
  // Makes room for the first line's source, which is marked as the start below.
  zarn_remove_start(*t, 0);
  std::istringstream lines(text);
  bool first = true;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; fields >> part;) parts.push_back(part);
    if (parts.empty()) continue;
    const auto source = static_cast<uint32_t>(std::stoul(parts[0]));
    if (first) zarn_add_start(*t, source);
    first = false;
    // The field count decides: "0 1 5 7 0.5" is an arc from 0 to 1 with labels 5 and 7 and weight
    // 0.5, while "1 0.25" makes state 1 final. Arcs must therefore carry both labels.
    if (parts.size() >= 4) {
      const float weight = parts.size() > 4 ? std::stof(parts[4]) : 0;
      zarn_add_arc_ids(*t, source, static_cast<uint32_t>(std::stoul(parts[1])),
                       static_cast<uint32_t>(std::stoul(parts[2])), static_cast<uint32_t>(std::stoul(parts[3])),
                       weight);
    } else {
      zarn_add_final(*t, source);
      if (parts.size() == 2 && std::stof(parts[1]) != 0) zarn_set_final_weight(*t, source, std::stof(parts[1]));
    }
  }
  return t;
}

// The presence of an out file signals success: pipefail lets any stage fail the pipeline, and only
// a finished result is renamed into place. Each job exits 0, so one failure does not fail the
// whole run.
std::vector<std::optional<std::string>> runOnEach(const TempDir& dir, const std::vector<std::string>& atts,
                                                  const std::string& pipeline) {
  for (size_t i = 0; i < atts.size(); ++i) writeFile(dir / ("each" + std::to_string(i) + ".att"), atts[i]);
  // Three at a time.
  writeFile(dir / "one.sh", "set -o pipefail\ncd '" + dir.path() + "'\ni=$1\nrm -f out$i.att\n" +
                                "fstcompile --keep_state_numbering each$i.att | " + pipeline +
                                " | fstprint > out$i.part 2>/dev/null && mv out$i.part out$i.att\nexit 0\n");
  // Made signed before subtracting, so an empty list gives -1 and not a huge wrapped number.
  writeFile(dir / "each.sh", "seq 0 " + std::to_string(static_cast<long>(atts.size()) - 1) +
                                 " | xargs -P 3 -n 1 bash '" + dir / "one.sh" + "'\n");
  runTool("bash " + dir / "each.sh");
  std::vector<std::optional<std::string>> results;
  for (size_t i = 0; i < atts.size(); ++i) {
    const std::string name = dir / ("out" + std::to_string(i) + ".att");
    results.push_back(std::filesystem::exists(name) ? std::optional(readFile(name)) : std::nullopt);
  }
  return results;
}

bool fstEquivalent(const std::string& a, const std::string& b, bool random) {
  const std::string options = random ? "--random --npath=300 --max_length=24 " : "";
  const CommandResult result = runCommand("fstequivalent " + options + a + " " + b);
  // The tool answers 2 for machines that differ, and 1 when it cannot compare them.
  EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 2) << result.err;
  // A comparison that could not be made also gives false, besides the failed expectation.
  return result.exitCode == 0;
}

}  // namespace vrn::test
