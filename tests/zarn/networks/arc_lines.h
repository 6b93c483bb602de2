// Transducers written as short lines, to compare whole machines in a test.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zarn/graph/dynatrans.h"
#include "zarn/graph/walk.h"

namespace vrn::test {

// "from>to in:out", with "/weight" when it is not 0, in the order of the walk; finals as "F state".
inline std::vector<std::string> arcLines(const zarn_trans& t) {
  std::vector<std::string> lines;
  zarn_visit_arcs(t, [&](const zarn_trans& s, uint32_t arc, uint32_t from, uint32_t to) {
    std::string line = std::to_string(from) + ">" + std::to_string(to) + " " + zarn_arc_ilabel_text(s, arc) + ":" +
                       zarn_arc_olabel_text(s, arc);
    if (const float w = zarn_arc_weight(s, arc); w != 0) {
      char text[32];
      std::snprintf(text, sizeof text, "/%g", w);
      line += text;
    }
    lines.push_back(line);
  });
  for (const uint32_t state : zarn_final_states(t)) lines.push_back("F " + std::to_string(state));
  return lines;
}

// A dynamic transducer of the arcs (from, to, input, output, weight) and final states, over new tables.
struct ArcSpec {
  uint32_t from, to;
  const char* input;
  const char* output;
  float weight = 0;
};
inline RcPtr<dynatrans> machineOf(std::initializer_list<ArcSpec> arcs, std::initializer_list<uint32_t> finals,
                                  zarn_symtab* inputs = nullptr, zarn_symtab* outputs = nullptr) {
  RcPtr<dynatrans> t = zarn_dynatrans_new(inputs, outputs);
  for (const ArcSpec& a : arcs) zarn_add_arc(*t, a.from, a.to, a.input, a.output, a.weight);
  for (const uint32_t f : finals) zarn_add_final(*t, f);
  return t;
}

}  // namespace vrn::test
