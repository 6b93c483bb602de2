// Walking a class transducer against walking its flattened copy, a nano transducer of the same paths, timed in turn in
// the same run. Both walks visit every reachable state once, through the generic operations a search uses, and read
// each arc's labels, weight and target; "known states" reads the arcs of the states found, without the search for new
// ones. A ratio above 1 is what the class transducer costs for splicing its classes in as it goes.
//
// The main network has 20000 states of 8 arcs over 2000 words; every fourth state also refers to one of 8 classes of
// 1000 names each (two words, like a first and a last name), and two of the classes are themselves class transducers
// that refer to the others.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <span>
#include <string>

#include "wall_clock.h"
#include "zarn/classes/classtrans.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/graph/walk.h"

namespace vrn {
namespace {

struct Machines {
  RcPtr<classtrans2> classes;
  RcPtr<nanotrans> flat;
};

RcPtr<dynatrans> names(zarn_symtab* table, std::mt19937& random, uint32_t count, const char* nestedRef) {
  RcPtr<dynatrans> t = zarn_dynatrans_new(table, table);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string first = "w" + std::to_string(random() % 2000);
    const std::string last = "w" + std::to_string(random() % 2000);
    zarn_add_arc(*t, 0, 2 + i, first.c_str(), first.c_str(), static_cast<float>(random() % 16) / 4);
    zarn_add_arc(*t, 2 + i, 1, last.c_str(), last.c_str(), 0);
  }
  if (nestedRef) zarn_add_arc(*t, 0, 1, nestedRef, nestedRef, 0.5F);
  zarn_add_final(*t, 1);
  return t;
}

const Machines& machines() {
  static const Machines* made = [] {
    constexpr uint32_t kStates = 20000;
    constexpr uint32_t kDegree = 8;
    constexpr uint32_t kClasses = 8;
    auto* m = new Machines;
    RcPtr<zarn_symtab> table = zarn_symtab_new(4000);
    std::mt19937 random(5);
    RcPtr<dynatrans> main = zarn_dynatrans_new(table.get(), table.get());
    for (uint32_t s = 0; s < kStates; ++s) {
      for (uint32_t a = 0; a < kDegree; ++a) {
        const std::string word = "w" + std::to_string(random() % 2000);
        zarn_add_arc(*main, s, (s + 1 + random() % 50) % kStates, word.c_str(), word.c_str(),
                     static_cast<float>(random() % 32) / 4);
      }
      if (s % 4 == 0) {
        const std::string name = "~c" + std::to_string(random() % kClasses);
        zarn_add_arc(*main, s, (s + 1) % kStates, name.c_str(), name.c_str(), 1);
      }
    }
    zarn_add_final(*main, kStates - 1);
    m->classes = zarn_classtrans2_new();
    zarn_classtrans2_set_main(m->classes.get(), *main);
    for (uint32_t c = 0; c < kClasses; ++c) {
      const std::string name = "~c" + std::to_string(c);
      if (c >= kClasses - 2) {
        const std::string inner = "~c" + std::to_string(c - 4);
        const RcPtr<classtrans2> nested = zarn_classtrans2_new();
        zarn_classtrans2_set_main(nested.get(), *names(table.get(), random, 1000, inner.c_str()));
        zarn_classtrans2_set_class(m->classes.get(), name, *nested);
      } else {
        zarn_classtrans2_set_class(m->classes.get(), name, *names(table.get(), random, 1000, nullptr));
      }
      zarn_classtrans2_set_class_weight(m->classes.get(), name, 0.25F);
    }
    zarn_to_nano(m->flat, *m->classes, 24, table.get(), table.get());
    return m;
  }();
  return *made;
}

// Every reachable state once, breadth first; the states are left in `states`.
double walk(const zarn_trans& t, uint64_t& arcs, Vector<uint32_t>& states) {
  double sum = 0;
  states.assign(zarn_start_states(t).begin(), zarn_start_states(t).end());
  StateMarks seen;
  for (const uint32_t s : states) seen.mark(s);
  for (size_t at = 0; at < states.size(); ++at) {
    for (const uint32_t a : zarn_arcs_out(t, states[at])) {
      const uint32_t next = zarn_arc_next_state(t, a);
      sum += zarn_arc_weight(t, a) + zarn_arc_ilabel(t, a) + zarn_arc_olabel(t, a);
      ++arcs;
      if (seen.mark(next)) states.push_back(next);
    }
  }
  return sum;
}

// The arcs of known states, as a search reads those of the states it holds.
double arcsOf(const zarn_trans& t, std::span<const uint32_t> states) {
  double sum = 0;
  for (const uint32_t s : states) {
    for (const uint32_t a : zarn_arcs_out(t, s)) {
      sum += zarn_arc_weight(t, a) + zarn_arc_ilabel(t, a) + zarn_arc_olabel(t, a) + zarn_arc_next_state(t, a);
    }
  }
  return sum;
}

void classWalk(benchmark::State& state) {
  const Machines& m = machines();
  uint64_t classArcs = 0;
  uint64_t flatArcs = 0;
  Vector<uint32_t> classStates;
  Vector<uint32_t> flatStates;
  // The first walk makes the contexts; it is timed alone.
  const double first = secondsOf([&] { benchmark::DoNotOptimize(walk(*m.classes, classArcs, classStates)); });
  classArcs = 0;
  double ours = 0;
  double flat = 0;
  double oursKnown = 0;
  double flatKnown = 0;
  for (auto _ : state) {
    ours += secondsOf([&] { benchmark::DoNotOptimize(walk(*m.classes, classArcs, classStates)); });
    flat += secondsOf([&] { benchmark::DoNotOptimize(walk(*m.flat, flatArcs, flatStates)); });
    oursKnown += secondsOf([&] { benchmark::DoNotOptimize(arcsOf(*m.classes, classStates)); });
    flatKnown += secondsOf([&] { benchmark::DoNotOptimize(arcsOf(*m.flat, flatStates)); });
  }
  state.counters["classes/flat"] = ours / flat;
  state.counters["known states classes/flat"] = oursKnown / flatKnown;
  state.counters["first walk/flat"] = first / (flat / static_cast<double>(state.iterations()));
  state.counters["ns/arc classes"] = 1e9 * ours / static_cast<double>(classArcs);
  state.counters["ns/arc flat"] = 1e9 * flat / static_cast<double>(flatArcs);
  state.counters["arcs classes"] = static_cast<double>(classArcs) / static_cast<double>(state.iterations());
  state.counters["arcs flat"] = static_cast<double>(flatArcs) / static_cast<double>(state.iterations());
  state.counters["contexts"] = static_cast<double>(m.classes->contexts().size());
}
BENCHMARK(classWalk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn

BENCHMARK_MAIN();
