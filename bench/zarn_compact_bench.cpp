// The compact transducer kinds against their plain limits, timed in turn in the same run. A ratio below 1 means ours
// is faster.
//
// - nano_walk, nano_find_label: walking every arc, and finding random labels, in a nano transducer of 10^6 arcs,
//   against the same arcs in a sorted array of plain structs; with the bytes per arc of both.
// - rank, select: the rank/select vector against loops of std::popcount over the words.
// - arpa_build: building a LOUD transducer from ARPA text of 10^4 to 10^6 n-grams, against reading the file's lines;
//   ns/ngram staying level shows the build is linear.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/paths.h"
#include "wall_clock.h"
#include "zarn/loud/arpa.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

// ---- Nano transducers against a sorted array ----

struct PlainArc {
  // Four fields of 4 bytes, 16 bytes an arc without padding.
  uint32_t input;
  uint32_t output;
  float weight;
  uint32_t target;
};

// The same arcs in both forms. Those of state s are arcs[first[s]] up to, but not including,
// arcs[first[s + 1]], in rising order of input label.
struct Machines {
  RcPtr<nanotrans> nano;
  std::vector<PlainArc> arcs;
  std::vector<uint32_t> first;  // Per state, and one past the last.
};

// 10^5 states of 10 arcs each over 2000 labels, weights in [0, 10).
const Machines& machines() {
  // Made on the first call, outside the timed loops, then shared by nanoWalk and nanoFindLabel and
  // never freed.
  static const Machines* made = [] {
    constexpr uint32_t kStates = 100000;
    constexpr uint32_t kDegree = 10;
    constexpr uint32_t kLabels = 2000;
    auto* m = new Machines;
    RcPtr<zarn_symtab> table = zarn_symtab_new(kLabels);
    // The loop goes by the table's own count, so any labels that a new table starts with are part
    // of the 2000.
    for (uint32_t i = 0; table->count() < kLabels; ++i) table->add("w" + std::to_string(i));
    std::mt19937 random(3);
    RcPtr<nanotrans> nano;
    const NanoWeightScale scale = zarn_nano_weight_scale(0, 10, 12);
    zarn_nano_new(uint64_t{kStates} * kDegree, kStates, table.get(), table.get(), scale, 12,
                  zarn_nano_width(kDegree + 1), nano);
    for (uint32_t state = 0; state < kStates; ++state) {
      // Taken before the state's arcs are added. As each state has 10 arcs, state 3 gets 30.
      m->first.push_back(static_cast<uint32_t>(m->arcs.size()));
      // The set makes the labels distinct, so that each state has exactly 10 arcs, and hands them
      // out in rising order, which the binary search in nanoFindLabel relies on.
      std::set<uint32_t> labels;
      while (labels.size() < kDegree) labels.insert(random() % kLabels);
      for (const uint32_t label : labels) {
        const PlainArc arc{label, static_cast<uint32_t>(random() % kLabels),
                           static_cast<float>(random() % 10000) / 1000, static_cast<uint32_t>(random() % kStates)};
        nano->addArcIds(state, arc.target, arc.input, arc.output, arc.weight);
        // The weight is read back from the nano transducer, so that the plain array holds the
        // value as stored there and not the one drawn. The array's size before this push is the
        // number of the arc just added, which holds only while both grow in step and before the
        // sort below.
        m->arcs.push_back({arc.input, arc.output, nano->arcWeight(static_cast<uint32_t>(m->arcs.size())), arc.target});
      }
    }
    // The end of the last state's arcs, 1,000,000, so that first[s + 1] exists for every state.
    m->first.push_back(static_cast<uint32_t>(m->arcs.size()));
    nano->sortArcs(ArcOrder::ById);
    m->nano = nano;
    return m;
  }();
  return *made;
}

// Both figures include the index by state. For the plain array that is 16 + 4 * 100,001 /
// 1,000,000, about 16.4 bytes an arc.
void bytesPerArc(benchmark::State& state, const Machines& m) {
  const NanoShape& s = m.nano->shape();
  state.counters["bytes/arc ours"] = static_cast<double>(s.arcBytes() + s.stateBytes()) / static_cast<double>(s.arcs);
  state.counters["bytes/arc plain"] =
      static_cast<double>(sizeof(PlainArc) * m.arcs.size() + sizeof(uint32_t) * m.first.size()) /
      static_cast<double>(m.arcs.size());
}

// Times three walks over the same arcs: the nano transducer's own arc records, the generic zarn_
// functions on it ("handle"), and the plain array. Each reads weight, target and input label, and
// leaves the output label alone.
void nanoWalk(benchmark::State& state) {
  const Machines& m = machines();
  const nanotrans& nano = *m.nano;
  double ours = 0;
  double handle = 0;
  double plain = 0;
  for (auto _ : state) {
    double sum = 0;
    ours += secondsOf([&] {
      for (uint32_t s = 0; s < nano.numStates(); ++s) {
        const uint32_t first = nano.firstArc(s);
        for (uint32_t a = first, end = first + nano.arcCount(s); a < end; ++a) {
          // One call fetches the whole arc, where the generic walk below makes a call for each
          // field.
          const nanotrans::Arc arc = nano.arc(a);
          sum += nano.dequantise(arc.weight) + arc.target + arc.input;
        }
      }
    });
    handle += secondsOf([&] {
      for (uint32_t s = 0; s < nano.numStates(); ++s) {
        for (const uint32_t a : zarn_arcs_out(nano, s)) {
          sum += zarn_arc_weight(nano, a) + zarn_arc_next_state(nano, a) + zarn_arc_ilabel(nano, a);
        }
      }
    });
    plain += secondsOf([&] {
      // Stops one short of the size, since the last entry of `first` is an end and not a state.
      for (size_t s = 0; s + 1 < m.first.size(); ++s) {
        for (uint32_t a = m.first[s]; a < m.first[s + 1]; ++a)
          sum += m.arcs[a].weight + m.arcs[a].target + m.arcs[a].input;
      }
    });
    benchmark::DoNotOptimize(sum);
  }
  const double arcs = static_cast<double>(state.iterations()) * static_cast<double>(m.arcs.size());
  state.counters["ours/plain"] = ours / plain;
  state.counters["handle/plain"] = handle / plain;
  state.counters["ns/arc ours"] = 1e9 * ours / arcs;
  state.counters["ns/arc handle"] = 1e9 * handle / arcs;
  state.counters["ns/arc plain"] = 1e9 * plain / arcs;
  bytesPerArc(state, m);
}
BENCHMARK(nanoWalk)->Unit(benchmark::kMillisecond);

void nanoFindLabel(benchmark::State& state) {
  const Machines& m = machines();
  constexpr size_t kLookups = 1 << 20;
  std::mt19937 random(7);
  std::vector<std::pair<uint32_t, uint32_t>> probes;
  // The probes are drawn before the clock runs, so both searches get the same ones and neither
  // pays for the random numbers. Odd probes take any of 2000 labels, of which a state has 10, so
  // about one in 200 of those is present too.
  for (size_t i = 0; i < kLookups; ++i) {
    const auto s = static_cast<uint32_t>(random() % (m.first.size() - 1));
    // Half of them present.
    const uint32_t label = i % 2 == 0 ? m.arcs[m.first[s] + random() % (m.first[s + 1] - m.first[s])].input
                                      : static_cast<uint32_t>(random() % 2000);
    probes.emplace_back(s, label);
  }
  double ours = 0;
  double plain = 0;
  for (auto _ : state) {
    uint64_t found = 0;
    ours += secondsOf([&] {
      for (const auto& [s, label] : probes) {
        uint32_t arc = 0;
        // Adds the arc's number when found and 0 otherwise, as the plain search does, so that each
        // lookup's result is used.
        found += zarn_nano_find_label(*m.nano, s, label, arc) ? arc : 0;
      }
    });
    plain += secondsOf([&] {
      for (const auto& [s, label] : probes) {
        const auto begin = m.arcs.begin() + m.first[s];
        const auto end = m.arcs.begin() + m.first[s + 1];
        // Finds the first arc whose label isn't below the one sought, which need not be equal.
        // With labels 5, 9 and 12, a search for 10 stops at 12, so the next line compares before
        // it counts a hit.
        const auto at = std::lower_bound(begin, end, label, [](const PlainArc& a, uint32_t l) { return a.input < l; });
        found += at != end && at->input == label ? static_cast<uint64_t>(at - m.arcs.begin()) : 0;
      }
    });
    benchmark::DoNotOptimize(found);
  }
  const double count = static_cast<double>(state.iterations() * kLookups);
  state.counters["ours/plain"] = ours / plain;
  state.counters["ns/lookup ours"] = 1e9 * ours / count;
  state.counters["ns/lookup plain"] = 1e9 * plain / count;
  bytesPerArc(state, m);
}
BENCHMARK(nanoFindLabel)->Unit(benchmark::kMillisecond);

// ---- Rank and select against popcount loops ----

struct Bits {
  ZarnBitvec vector;
  std::vector<uint64_t> words;  // The same bits, most significant first in each word.
};

// Sets each of n bits with chance `density`, in the vector and in the plain words alike, from a
// fixed seed. The extra word keeps words[n / 64] valid when n is a multiple of 64.
Bits bitsOf(uint64_t n, double density) {
  Bits bits{ZarnBitvec(n), std::vector<uint64_t>(n / 64 + 1, 0)};
  std::mt19937 random(11);
  std::bernoulli_distribution coin(density);
  for (uint64_t p = 0; p < n; ++p) {
    if (!coin(random)) continue;
    bits.vector.set(p);
    // Position 0 is the top bit of the first word. Position 70 falls in word 1, at bit 63 - 6 =
    // 57.
    bits.words[p / 64] |= uint64_t{1} << (63 - p % 64);
  }
  // Comes after the last set(), so that what is built covers all the bits.
  bits.vector.build();
  return bits;
}

// Positions up to 2^16 keep the popcount loops short enough to time.
constexpr uint64_t kBits = 1 << 16;

// The benchmark's argument is the share of ones in percent, 50 or 5.
void rank(benchmark::State& state) {
  const Bits bits = bitsOf(kBits, static_cast<double>(state.range(0)) / 100);
  std::mt19937 random(2);
  std::vector<uint64_t> positions(4096);
  for (uint64_t& p : positions) p = random() % kBits;
  double ours = 0;
  double loop = 0;
  for (auto _ : state) {
    uint64_t sum = 0;
    ours += secondsOf([&] {
      for (const uint64_t p : positions) sum += bits.vector.rank1(p);
    });
    loop += secondsOf([&] {
      for (const uint64_t p : positions) {
        uint64_t count = 0;
        // Counts the ones at positions below p, first in the whole words before p's own.
        for (uint64_t w = 0; w < p / 64; ++w) count += static_cast<uint64_t>(std::popcount(bits.words[w]));
        // The shift keeps the p % 64 top bits: for p = 70 it is 58, which leaves positions 64 to
        // 69. When p is a multiple of 64 the shift would be by 64, which is undefined for a 64-bit
        // word, and there is nothing left to count.
        if (p % 64 != 0) count += static_cast<uint64_t>(std::popcount(bits.words[p / 64] >> (64 - p % 64)));
        sum += count;
      }
    });
    benchmark::DoNotOptimize(sum);
  }
  const double count = static_cast<double>(state.iterations() * positions.size());
  state.counters["ours/loop"] = ours / loop;
  state.counters["ns/rank ours"] = 1e9 * ours / count;
  state.counters["ns/rank loop"] = 1e9 * loop / count;
}
BENCHMARK(rank)->Arg(50)->Arg(5)->Unit(benchmark::kMillisecond);

void select(benchmark::State& state) {
  const Bits bits = bitsOf(kBits, static_cast<double>(state.range(0)) / 100);
  std::mt19937 random(4);
  std::vector<uint64_t> ranks(4096);
  // Ranks count from 1 up to the number of ones. The loop below has no bound of its own and ends
  // only because no rank is higher than that; the modulo also needs at least one bit set.
  for (uint64_t& j : ranks) j = 1 + random() % bits.vector.ones();
  double ours = 0;
  double loop = 0;
  for (auto _ : state) {
    uint64_t sum = 0;
    ours += secondsOf([&] {
      for (const uint64_t j : ranks) sum += bits.vector.select1(j);
    });
    loop += secondsOf([&] {
      for (const uint64_t j : ranks) {
        uint64_t left = j;
        uint64_t w = 0;
        for (;; ++w) {
          const auto count = static_cast<uint64_t>(std::popcount(bits.words[w]));
          // With 30 ones in word 0 and 35 in word 1, rank 40 leaves 10 to find in word 1. Rank 30
          // stops in word 0, as its last one, so the test must take equality too.
          if (left <= count) break;
          left -= count;
        }
        sum += w * 64 + zarn_select_in_word_naive(bits.words[w], left) + 1;
      }
    });
    benchmark::DoNotOptimize(sum);
  }
  const double count = static_cast<double>(state.iterations() * ranks.size());
  state.counters["ours/loop"] = ours / loop;
  state.counters["ns/select ours"] = 1e9 * ours / count;
  state.counters["ns/select loop"] = 1e9 * loop / count;
}
BENCHMARK(select)->Arg(50)->Arg(5)->Unit(benchmark::kMillisecond);

// ---- ARPA text to a LOUD transducer ----

// A trigram model of about `ngrams` entries: a tenth one-grams, the rest two- and three-grams whose histories exist.
std::string writeArpa(const test::TempDir& dir, uint64_t ngrams) {
  // For 10,000 entries that makes 1,000 words, 4,500 pairs and 4,500 triples. The two sentence
  // marks come on top, hence the + 2 in the header.
  const uint64_t vocabulary = ngrams / 10;
  const uint64_t pairs = ngrams * 45 / 100;
  std::mt19937_64 random(ngrams);
  // A set, so that no n-gram is written twice and the counts in the header hold. The draws go on
  // until enough distinct pairs are found.
  std::set<std::pair<uint64_t, uint64_t>> bigrams;
  while (bigrams.size() < pairs) bigrams.emplace(random() % vocabulary, random() % vocabulary);
  // The set can't be indexed, and the trigrams below need to pick a pair at random.
  std::vector<std::pair<uint64_t, uint64_t>> list(bigrams.begin(), bigrams.end());
  std::set<std::tuple<uint64_t, uint64_t, uint64_t>> trigrams;
  while (trigrams.size() < pairs) {
    const auto& [a, b] = list[random() % list.size()];
    // Extends a pair that exists, so the history of each trigram is among the bigrams written.
    trigrams.emplace(a, b, random() % vocabulary);
  }
  const std::string path = dir / ("lm" + std::to_string(ngrams) + ".arpa");
  std::ofstream out(path);
  out << "\\data\\\nngram 1=" << vocabulary + 2 << "\nngram 2=" << pairs << "\nngram 3=" << pairs << "\n\n\\1-grams:\n";
  // Between -3.999 and 0: a draw of 1234 gives -1.234. It serves for the probabilities and for the
  // back-off weights.
  const auto weight = [&] { return -static_cast<double>(random() % 4000) / 1000; };
  out << "-1.5\t</s>\n-99\t<s>\t-0.5\n";
  for (uint64_t w = 0; w < vocabulary; ++w) out << weight() << "\tw" << w << "\t" << weight() << "\n";
  out << "\n\\2-grams:\n";
  for (const auto& [a, b] : list) out << weight() << "\tw" << a << " w" << b << "\t" << weight() << "\n";
  out << "\n\\3-grams:\n";
  // No back-off weight follows, since three is the highest order and no longer n-gram can have
  // these as its history.
  for (const auto& [a, b, c] : trigrams) out << weight() << "\tw" << a << " w" << b << " w" << c << "\n";
  out << "\n\\end\\\n";
  return path;
}

// The text is written once per call, before the timed loop, and `dir` has to outlive that loop,
// which reads the file again in each iteration.
void arpaBuild(benchmark::State& state) {
  const test::TempDir dir;
  const std::string path = writeArpa(dir, static_cast<uint64_t>(state.range(0)));
  double ours = 0;
  double lines = 0;
  for (auto _ : state) {
    ours += secondsOf([&] {
      // The transducer goes out of scope inside the timed part, so releasing it is counted along
      // with the build.
      const RcPtr<loudertrans> t = zarn_loud_from_arpa(path.c_str(), nullptr, 16, nullptr);
      if (!t) state.SkipWithError("build");
    });
    lines += secondsOf([&] {
      const std::optional<String> text = zarn_read_whole_file(path.c_str());
      // Counting the line ends makes the baseline go through each character, and not just load the
      // file.
      benchmark::DoNotOptimize(std::count(text->begin(), text->end(), '\n'));
    });
  }
  // Counts by the size asked for, which leaves out the two sentence marks.
  const double count = static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
  state.counters["ours/lines"] = ours / lines;
  state.counters["ns/ngram ours"] = 1e9 * ours / count;
  state.counters["ns/ngram lines"] = 1e9 * lines / count;
}
BENCHMARK(arpaBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn

BENCHMARK_MAIN();
