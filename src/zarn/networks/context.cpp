#include "zarn/networks/context.h"

#include "zarn/base/symbol_table.h"

namespace vrn {
namespace {

constexpr std::string_view kEdge = ".pau";

bool isAuxiliary(std::string_view entry) {
  return entry.find('#') != std::string_view::npos || entry.find('*') != std::string_view::npos;
}

}  // namespace

String zarn_triphone_label(std::string_view left, std::string_view centre, std::string_view right) {
  String label(left);
  label.append("-").append(centre).append("+").append(right);
  return label;
}

namespace {

// The states of the context transducer over p phones: the start, one for each pair of a previous and a current phone,
// then one at the end after each.
struct ContextStates {
  uint32_t p;
  uint32_t pair(uint32_t x, uint32_t y) const { return 1 + x * p + y; }
  uint32_t end(uint32_t x) const { return p * p + 1 + x; }
};

// An auxiliary symbol passes through the start, every end state and every pair state as a loop.
void addAuxiliaryLoops(dynatrans& c, std::string_view entry, ContextStates states) {
  const uint32_t input = c.inputSymbols()->add(entry);
  const uint32_t output = c.outputSymbols()->add(entry);
  c.addArcIds(0, 0, input, output, 0);
  for (uint32_t x = 0; x < states.p; ++x) c.addArcIds(states.end(x), states.end(x), input, output, 0);
  for (uint32_t x = 0; x < states.p; ++x) {
    for (uint32_t y = 0; y < states.p; ++y) c.addArcIds(states.pair(x, y), states.pair(x, y), input, output, 0);
  }
}

// The moves that begin with phone x: alone between two edges, or before each phone y, and from (x, y) on to the edge
// or to each (y, z).
void addPhoneMoves(dynatrans& c, std::span<const std::string_view> phones, uint32_t x, ContextStates states) {
  zarn_symtab& in = *c.inputSymbols();
  zarn_symtab& out = *c.outputSymbols();
  const std::string_view name = phones[x];
  const uint32_t xOut = out.add(name);
  c.addArcIds(0, states.end(x), in.add(zarn_triphone_label(kEdge, name, kEdge)), xOut, 0);
  for (uint32_t y = 0; y < states.p; ++y) {
    const uint32_t yOut = out.add(phones[y]);
    c.addArcIds(0, states.pair(x, y), in.add(zarn_triphone_label(kEdge, name, phones[y])), xOut, 0);
    c.addArcIds(states.pair(x, y), states.end(y), in.add(zarn_triphone_label(name, phones[y], kEdge)), yOut, 0);
    for (uint32_t z = 0; z < states.p; ++z) {
      c.addArcIds(states.pair(x, y), states.pair(y, z), in.add(zarn_triphone_label(name, phones[y], phones[z])), yOut,
                  0);
    }
  }
}

}  // namespace

RcPtr<dynatrans> zarn_context_transducer(std::span<const String> list, zarn_symtab* inputs, zarn_symtab* outputs) {
  if (list.empty()) return nullptr;
  Vector<std::string_view> phones;
  for (const String& entry : list) {
    if (entry != kEpsilonText && !isAuxiliary(entry)) phones.push_back(entry);
  }
  const ContextStates states{static_cast<uint32_t>(phones.size())};
  RcPtr<dynatrans> c = zarn_dynatrans_new(inputs, outputs);
  for (uint32_t x = 0; x < states.p; ++x) c->addFinal(states.end(x));
  // Phones and auxiliary symbols in the order of the list.
  uint32_t next = 0;
  for (const String& entry : list) {
    if (entry == kEpsilonText) continue;
    if (isAuxiliary(entry)) {
      addAuxiliaryLoops(*c, entry, states);
    } else {
      addPhoneMoves(*c, phones, next++, states);
    }
  }
  return c;
}

namespace {

// The states of the lookahead context transducer over n phones: one for each pair of a left and a centre phone, then
// the start, then one on entry to each phone and one at the end after each.
struct LookaheadStates {
  uint32_t n;
  uint32_t pair(uint32_t left, uint32_t centre) const { return left * n + centre; }
  uint32_t start() const { return n * n; }
  uint32_t entry(uint32_t x) const { return n * n + 1 + x; }
  uint32_t end(uint32_t x) const { return n * n + 1 + n + x; }
};

// From pair (l, m), the triphone l-m+r moves to (m, r) and writes r.
void addTriphoneMoves(dynatrans& c, std::span<const std::string_view> phones, LookaheadStates states) {
  for (uint32_t l = 0; l < states.n; ++l) {
    for (uint32_t m = 0; m < states.n; ++m) {
      for (uint32_t r = 0; r < states.n; ++r) {
        c.addArc(states.pair(l, m), states.pair(m, r), zarn_triphone_label(phones[l], phones[m], phones[r]).c_str(),
                 String(phones[r]).c_str(), 0);
      }
    }
  }
}

// A phone's entry from the start, which writes it at once, and the triphones at either edge of a word.
void addEdgeMoves(dynatrans& c, std::span<const std::string_view> phones, LookaheadStates states) {
  const char* eps = kEpsilonText.data();
  for (uint32_t x = 0; x < states.n; ++x) {
    const String name(phones[x]);
    c.addArc(states.start(), states.entry(x), eps, name.c_str(), 0);
    c.addArc(states.entry(x), states.end(x), zarn_triphone_label(kEdge, name, kEdge).c_str(), eps, 0);
    for (uint32_t y = 0; y < states.n; ++y) {
      c.addArc(states.entry(x), states.pair(x, y), zarn_triphone_label(kEdge, name, phones[y]).c_str(),
               String(phones[y]).c_str(), 0);
      c.addArc(states.pair(y, x), states.end(x), zarn_triphone_label(phones[y], name, kEdge).c_str(), eps, 0);
    }
    c.addFinal(states.end(x));
  }
}

// Each marker passes through every pair and entry state as a loop.
void addMarkerLoops(dynatrans& c, std::span<const std::string_view> markers, LookaheadStates states) {
  for (const std::string_view marker : markers) {
    const String input = zarn_triphone_label("*", marker, "*");
    const String output(marker);
    for (uint32_t l = 0; l < states.n; ++l) {
      for (uint32_t m = 0; m < states.n; ++m) {
        c.addArc(states.pair(l, m), states.pair(l, m), input.c_str(), output.c_str(), 0);
      }
    }
    for (uint32_t x = 0; x < states.n; ++x) {
      c.addArc(states.entry(x), states.entry(x), input.c_str(), output.c_str(), 0);
    }
  }
}

}  // namespace

RcPtr<dynatrans> zarn_context_transducer_lookahead(std::span<const String> list) {
  Vector<std::string_view> phones;
  Vector<std::string_view> markers;
  for (const String& entry : list) {
    if (entry.starts_with('#')) {
      markers.push_back(entry);
    } else if (entry != kEpsilonText) {
      phones.push_back(entry);
    }
  }
  const LookaheadStates states{static_cast<uint32_t>(phones.size())};
  RcPtr<dynatrans> c = zarn_dynatrans_new();
  if (states.start() != 0) {
    c->removeStart(0);
    c->addStart(states.start());
  }
  addTriphoneMoves(*c, phones, states);
  addEdgeMoves(*c, phones, states);
  addMarkerLoops(*c, markers, states);
  return c;
}

}  // namespace vrn
