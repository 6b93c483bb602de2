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

RcPtr<dynatrans> zarn_context_transducer(std::span<const String> list, zarn_symtab* inputs, zarn_symtab* outputs) {
  if (list.empty()) return nullptr;
  Vector<std::string_view> phones;
  for (const String& entry : list) {
    if (entry != kEpsilonText && !isAuxiliary(entry)) phones.push_back(entry);
  }
  const auto p = static_cast<uint32_t>(phones.size());
  const auto pair = [p](uint32_t x, uint32_t y) { return 1 + x * p + y; };
  const auto end = [p](uint32_t x) { return p * p + 1 + x; };

  RcPtr<dynatrans> c = zarn_dynatrans_new(inputs, outputs);
  zarn_symtab& in = *c->inputSymbols();
  zarn_symtab& out = *c->outputSymbols();
  for (uint32_t x = 0; x < p; ++x) c->addFinal(end(x));
  uint32_t ix = 0;
  for (const String& entry : list) {
    if (entry == kEpsilonText) continue;
    if (isAuxiliary(entry)) {
      const uint32_t inputId = in.add(entry);
      const uint32_t outputId = out.add(entry);
      c->addArcIds(0, 0, inputId, outputId, 0);
      for (uint32_t x = 0; x < p; ++x) c->addArcIds(end(x), end(x), inputId, outputId, 0);
      for (uint32_t x = 0; x < p; ++x) {
        for (uint32_t y = 0; y < p; ++y) c->addArcIds(pair(x, y), pair(x, y), inputId, outputId, 0);
      }
      continue;
    }
    const uint32_t x = ix++;
    const std::string_view name = phones[x];
    const uint32_t xOut = out.add(name);
    c->addArcIds(0, end(x), in.add(zarn_triphone_label(kEdge, name, kEdge)), xOut, 0);
    for (uint32_t y = 0; y < p; ++y) {
      const uint32_t yOut = out.add(phones[y]);
      c->addArcIds(0, pair(x, y), in.add(zarn_triphone_label(kEdge, name, phones[y])), xOut, 0);
      c->addArcIds(pair(x, y), end(y), in.add(zarn_triphone_label(name, phones[y], kEdge)), yOut, 0);
      for (uint32_t z = 0; z < p; ++z) {
        c->addArcIds(pair(x, y), pair(y, z), in.add(zarn_triphone_label(name, phones[y], phones[z])), yOut, 0);
      }
    }
  }
  return c;
}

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
  const auto n = static_cast<uint32_t>(phones.size());
  const auto pair = [n](uint32_t l, uint32_t c) { return l * n + c; };
  const uint32_t start = n * n;
  const auto entryState = [n](uint32_t x) { return n * n + 1 + x; };
  const auto end = [n](uint32_t x) { return n * n + 1 + n + x; };

  RcPtr<dynatrans> c = zarn_dynatrans_new();
  if (start != 0) {
    c->removeStart(0);
    c->addStart(start);
  }
  const char* eps = kEpsilonText.data();
  for (uint32_t l = 0; l < n; ++l) {
    for (uint32_t m = 0; m < n; ++m) {
      for (uint32_t r = 0; r < n; ++r) {
        c->addArc(pair(l, m), pair(m, r), zarn_triphone_label(phones[l], phones[m], phones[r]).c_str(),
                  String(phones[r]).c_str(), 0);
      }
    }
  }
  for (uint32_t x = 0; x < n; ++x) {
    const String name(phones[x]);
    c->addArc(start, entryState(x), eps, name.c_str(), 0);
    c->addArc(entryState(x), end(x), zarn_triphone_label(kEdge, name, kEdge).c_str(), eps, 0);
    for (uint32_t y = 0; y < n; ++y) {
      c->addArc(entryState(x), pair(x, y), zarn_triphone_label(kEdge, name, phones[y]).c_str(),
                String(phones[y]).c_str(), 0);
      c->addArc(pair(y, x), end(x), zarn_triphone_label(phones[y], name, kEdge).c_str(), eps, 0);
    }
    c->addFinal(end(x));
  }
  for (const std::string_view marker : markers) {
    const String input = zarn_triphone_label("*", marker, "*");
    const String output(marker);
    for (uint32_t l = 0; l < n; ++l) {
      for (uint32_t m = 0; m < n; ++m) c->addArc(pair(l, m), pair(l, m), input.c_str(), output.c_str(), 0);
    }
    for (uint32_t x = 0; x < n; ++x) c->addArc(entryState(x), entryState(x), input.c_str(), output.c_str(), 0);
  }
  return c;
}

}  // namespace vrn
