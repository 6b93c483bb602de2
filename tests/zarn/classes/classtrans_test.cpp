/*
 * Builds transducers in which an arc labelled "~X" stands for a whole network, the class of that
 * name, and checks that walking such a tree reads the same as putting each class in the place of
 * its references. Random trees are compared with what the OpenFst command line tools make of the
 * same networks, and small networks written out as lines with a list of expected paths. The same
 * trees then go through the stream form and the record form and have to read the same afterwards.
 * Networks of one tree share a symbol table, or are moved onto the main network's table when they
 * are set, because a reference is recognised by its label. The later tests cover definitions that
 * loop, the limit on the contexts that state and arc ids can hold, and damaged stored forms.
 */
#include "zarn/classes/classtrans.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "support/fst_tools.h"
#include "support/paths.h"
#include "support/random_record.h"
#include "support/trans_paths.h"
#include "zarn/base/stored_forms.h"
#include "zarn/classes/class_forms.h"
#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"
#include "zarn/io/zarn_io.h"
#include "zarn/optimize/minimize.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

using namespace std::string_literals;

// The answer wherever class definitions lead back to themselves: when a class is checked or set,
// and when a stream or a record is read.
constexpr ZarnCode kLoop = 0x18000004;

// ---- Building networks ----

// A random network over one table for both sides, so that a class name has one id on either side. State 0 starts and
// is never final; every other state may end a path. Each reference is an arc "~X":"~X".
RcPtr<dynatrans> randomNet(std::mt19937& random, zarn_symtab* table, const std::vector<std::string>& references,
                           uint32_t states = 5, uint32_t arcs = 7) {
  // The empty label stands last, so `random() % 4` draws a real word and `random() % 5` may draw
  // the empty one. Each arc of the spine therefore reads a word.
  const char* words[] = {"a", "b", "c", "d", "\xCE\xB5"};
  RcPtr<dynatrans> t = zarn_dynatrans_new(table, table);
  // Quarters from 0 to 2, which a float holds exactly, so that sums along a path do not depend on
  // the order of adding.
  const auto weight = [&] { return static_cast<float>(random() % 9) / 4; };
  // A spine, so that every state is reached.
  for (uint32_t s = 0; s + 1 < states; ++s)
    zarn_add_arc(*t, s, s + 1, words[random() % 4], words[random() % 5], weight());
  for (uint32_t i = 0; i < arcs; ++i) {
    const uint32_t from = random() % states;
    // State 0 is left out as a target. `states` has to be at least 2, or this would divide by
    // zero.
    const uint32_t to = 1 + random() % (states - 1);
    zarn_add_arc(*t, from, to, words[random() % 5], words[random() % 5], random() % 3 == 0 ? 0 : weight());
  }
  for (const std::string& name : references) {
    zarn_add_arc(*t, random() % states, 1 + random() % (states - 1), name.c_str(), name.c_str(), weight());
  }
  zarn_add_final(*t, states - 1);
  for (uint32_t s = 1; s + 1 < states; ++s) {
    if (random() % 3 == 0) zarn_add_final(*t, s);
  }
  return t;
}

// AT&T text with numeric labels, states numbered densely as the walk meets them: class ids are sparse.
std::string denseAtt(const zarn_trans& t) {
  // The sparse ids of the walk against small ones in the order of first meeting.
  std::map<uint32_t, uint32_t> ids;
  // The size is taken before the insertion, so a new state gets the next number and a known one
  // keeps its own: ids 40, 97, 40 give 0, 1, 0.
  const auto id = [&](uint32_t state) { return ids.emplace(state, static_cast<uint32_t>(ids.size())).first->second; };
  std::ostringstream text;
  // Nine significant digits are enough to give back any float exactly.
  text.precision(9);
  // Done before the arcs, so that the start state gets number 0 whatever its id is.
  for (const uint32_t start : zarn_start_states(t)) id(start);
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t target) {
    const uint32_t from = id(source);
    // Labels go out as numbers, so the compiler needs no symbol files. Networks can be compared
    // this way as long as they are numbered by the same table.
    text << from << ' ' << id(target) << ' ' << zarn_arc_ilabel(t, arc) << ' ' << zarn_arc_olabel(t, arc) << ' '
         << zarn_arc_weight(t, arc) << '\n';
  });
  zarn_visit_states(t, [&](const zarn_trans&, uint32_t state) {
    if (zarn_is_final(t, state)) text << id(state) << '\n';
  });
  return text.str();
}

// Answers the path of the compiled file. The name has to differ from others in use in the same
// directory, since an older file of that name is overwritten.
std::string compileDense(const test::TempDir& dir, const std::string& name, const zarn_trans& t) {
  test::writeFile(dir / (name + ".att"), denseAtt(t));
  // The slash binds tighter than the plus, so each path is put together before it joins the
  // command.
  test::runTool("fstcompile " + dir / (name + ".att") + " " + dir / (name + ".fst"));
  return dir / (name + ".fst");
}

std::string streamOf(const zarn_trans& t) {
  return test::writtenBy([&](ByteStream& stream) { return zarn_write(t, stream); });
}

// The two tables are for forms that were stored without their own; other streams are read with
// none given. An empty result comes with the reason in `code`.
TransPtr readBack(const std::string& bytes, ZarnCode& code, zarn_symtab* inputs = nullptr,
                  zarn_symtab* outputs = nullptr) {
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  return zarn_read(*stream, code, inputs, outputs, 0);
}

// A main network with the classes it names, the first of them nested and naming the others: main -> ~A -> ~C, and
// main -> ~B and ~A -> ~B.
struct Tree {
  // One table for all four networks, so that "~A" has the same label wherever it is used and
  // `replaced` can look up the ids by name.
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  RcPtr<dynatrans> main, a, b, c;
  RcPtr<classtrans2> ct = zarn_classtrans2_new();

  explicit Tree(uint32_t seed) {
    std::mt19937 random(seed);
    main = randomNet(random, table.get(), {"~A", "~B"});
    a = randomNet(random, table.get(), {"~C", "~B"}, 4, 5);
    b = randomNet(random, table.get(), {}, 3, 3);
    c = randomNet(random, table.get(), {}, 3, 4);
    EXPECT_EQ(zarn_classtrans2_set_main(ct.get(), *main), kZarnOk);
    // `a` is wrapped in a class transducer because its own references are to be followed. The
    // other two name no class and are set as plain networks.
    const RcPtr<classtrans2> nested = zarn_classtrans2_new();
    EXPECT_EQ(zarn_classtrans2_set_main(nested.get(), *a), kZarnOk);
    // Set while ~B and ~C are still unknown. A class may name others that come later.
    EXPECT_EQ(zarn_classtrans2_set_class(ct.get(), "~A", *nested), kZarnOk);
    EXPECT_EQ(zarn_classtrans2_set_class(ct.get(), "~B", *b), kZarnOk);
    EXPECT_EQ(zarn_classtrans2_set_class(ct.get(), "~C", *c), kZarnOk);
  }

  // What the public tool makes of the same networks.
  std::string replaced(const test::TempDir& dir) const {
    const auto id = [&](const char* name) { return std::to_string(table->find(name)); };
    // With "neither" the arcs into and out of a class read the empty label on both sides, as they
    // do in the class transducer. The main network needs a label too, and ten past the count of
    // the table can't be that of a symbol.
    test::runTool("fstreplace --call_arc_labeling=neither --return_arc_labeling=neither " +
                  test::compileFst(dir, "main", *main) + " " + std::to_string(table->count() + 10) + " " +
                  test::compileFst(dir, "a", *a) + " " + id("~A") + " " + test::compileFst(dir, "b", *b) + " " +
                  id("~B") + " " + test::compileFst(dir, "c", *c) + " " + id("~C") + " " + dir / "replaced.fst");
    return dir / "replaced.fst";
  }
};

// ---- Against the public tool ----

TEST(ClassTrans, NestedClassesMeanWhatReplacingThemGivesDirectlyAndAfterEitherStoredForm) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const test::TempDir dir;
    const Tree tree(seed);
    const std::string expected = tree.replaced(dir);
    EXPECT_TRUE(test::fstEquivalent(expected, compileDense(dir, "ours", *tree.ct), true));

    // The stream form: the tree that is read back must mean the same and give the same bytes when
    // written once more.
    ZarnCode code = 1;
    const std::string bytes = streamOf(*tree.ct);
    const TransPtr back = readBack(bytes, code);
    ASSERT_TRUE(back) << std::hex << code;
    EXPECT_TRUE(test::fstEquivalent(expected, compileDense(dir, "stream", *back), true));
    EXPECT_EQ(streamOf(*back), bytes);

    // The record form goes the same way round: out to a record, a transducer over it, and out
    // again to an equal record.
    RecordPtr<ZarnClassRom> rom;
    ASSERT_EQ(zarn_classtrans2_to_rom(tree.ct.get(), rom), kZarnOk);
    RcPtr<classtrans2> overRom;
    ASSERT_EQ(zarn_classtrans2_from_rom(*rom, overRom, nullptr, nullptr), kZarnOk);
    EXPECT_TRUE(test::fstEquivalent(expected, compileDense(dir, "rom", *overRom), true));
    RecordPtr<ZarnClassRom> again;
    ASSERT_EQ(zarn_classtrans2_to_rom(overRom.get(), again), kZarnOk);
    EXPECT_EQ(test::packed(*again), test::packed(*rom));
  }
}

// A class network minimizes as the network with its classes replaced does under the public tools: to an equivalent
// machine of as many states. Acceptors without weights, so that every one of them has a deterministic form.
TEST(ClassTrans, MinimizesAsTheReplacedNetworkDoes) {
  // The same word on both sides and no weight. The first loop is a spine that reaches each state,
  // the second adds random arcs, and then come the references.
  const auto acceptor = [](std::mt19937& random, zarn_symtab* table, const std::vector<std::string>& references,
                           uint32_t states) {
    const char* words[] = {"a", "b", "c"};
    RcPtr<dynatrans> t = zarn_dynatrans_new(table, table);
    const auto arc = [&](uint32_t from, uint32_t to, const char* word) { zarn_add_arc(*t, from, to, word, word, 0); };
    for (uint32_t s = 0; s + 1 < states; ++s) arc(s, s + 1, words[random() % 3]);
    for (uint32_t i = 0; i < states; ++i) arc(random() % states, 1 + random() % (states - 1), words[random() % 3]);
    for (const std::string& name : references) arc(random() % states, 1 + random() % (states - 1), name.c_str());
    zarn_add_final(*t, states - 1);
    // Half of the networks get another final state, which may turn out to be the last one again.
    if (random() % 2 == 0) zarn_add_final(*t, 1 + random() % (states - 1));
    return t;
  };
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    const test::TempDir dir;
    std::mt19937 random(seed);
    const RcPtr<zarn_symtab> table = zarn_symtab_new(16);
    const RcPtr<dynatrans> main = acceptor(random, table.get(), {"~A", "~B"}, 5);
    const RcPtr<dynatrans> a = acceptor(random, table.get(), {"~B"}, 3);
    const RcPtr<dynatrans> b = acceptor(random, table.get(), {}, 3);
    const RcPtr<classtrans2> ct = zarn_classtrans2_new();
    ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *main), kZarnOk);
    const RcPtr<classtrans2> nested = zarn_classtrans2_new();
    ASSERT_EQ(zarn_classtrans2_set_main(nested.get(), *a), kZarnOk);
    ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~A", *nested), kZarnOk);
    ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~B", *b), kZarnOk);

    // The minimized result is copied into a dynamic transducer, which is then compared and counted
    // without minimizing again.
    const RcPtr<dynatrans> ours = zarn_copy_shared_symbols(*zarn_minimize(*ct));
    const auto id = [&](const char* name) { return std::to_string(table->find(name)); };
    // The silent arcs of the replacement have to go first, since determinizing would treat the
    // empty label as a word like others. The last step drops states that lie on no complete path,
    // which would spoil the count below.
    test::runTool("fstreplace --call_arc_labeling=neither --return_arc_labeling=neither " +
                  compileDense(dir, "main", *main) + " " + std::to_string(table->count() + 10) + " " +
                  compileDense(dir, "a", *a) + " " + id("~A") + " " + compileDense(dir, "b", *b) + " " + id("~B") +
                  " | fstrmepsilon | fstdeterminize | fstminimize | fstconnect - " + dir / "theirs.fst");
    EXPECT_TRUE(test::fstEquivalent(compileDense(dir, "ours", *ours), dir / "theirs.fst", false));
    // The tool prints many properties, one to a line; the number wanted is what follows the last
    // blank of the line that is kept.
    const std::string info = test::runTool("fstinfo " + dir / "theirs.fst" + " | grep '^# of states'");
    EXPECT_EQ(std::stoul(info.substr(info.find_last_of(' ') + 1)), zarn_count_reachable_states(*ours));
  }
}

TEST(ClassTrans, TheToolWritesTheFlattenedTextAndTheStreamForm) {
  const test::TempDir dir;
  const Tree tree(9);
  const std::string expected = tree.replaced(dir);
  for (const auto& [name, net] : {std::pair{"main", tree.main}, {"a", tree.a}, {"b", tree.b}, {"c", tree.c}}) {
    ASSERT_EQ(zarn_write_att_file(*net, 6, (dir / (std::string(name) + ".txt.att")).c_str(), true), kZarnOk);
  }
  // One line for each symbol with its text and id. The tool writes words, and compiling them with
  // this list gives back the labels that `expected` was made with.
  std::string symbols;
  for (uint32_t id = 0; id < tree.table->count(); ++id)
    symbols += std::string(tree.table->text(id)) + " " + std::to_string(id) + "\n";
  test::writeFile(dir / "syms", symbols);
  const std::string tool = test::buildPath("bin/zarn-tool");
  const std::string classes =
      dir / "main.txt.att" + " ~A=" + dir / "a.txt.att" + " ~B=" + dir / "b.txt.att" + " ~C=" + dir / "c.txt.att ";
  // The ending of the output name chooses the form: flattened text here, the stored tree on the
  // next line. The third command flattens the stored tree again.
  test::runTool(tool + " classes " + classes + dir / "flat.att");
  test::runTool(tool + " classes " + classes + dir / "tree.zarn");
  test::runTool(tool + " copy " + dir / "tree.zarn " + dir / "copied.att");
  for (const char* out : {"flat", "copied"}) {
    SCOPED_TRACE(out);
    test::runTool("fstcompile --isymbols=" + dir / "syms" + " --osymbols=" + dir / "syms " + dir / out + ".att " +
                  dir / out + ".fst");
    EXPECT_TRUE(test::fstEquivalent(expected, dir / out + ".fst", true));
  }
  // The 3 in the last line is the number of classes in the tree.
  EXPECT_TRUE(test::readFile(dir / "tree.zarn").starts_with("Zarn\nclasstrans2 transducer\nx-version 3\n1 3\n"));
  // Not zero to begin with, so that the zeros after the missing file show that both counts were
  // cleared.
  uint64_t inputs = 1;
  uint64_t outputs = 1;
  EXPECT_EQ(zarn_file_symbol_counts((dir / "tree.zarn").c_str(), inputs, outputs), kZarnOk);
  EXPECT_GT(inputs, 8U);
  EXPECT_GT(outputs, 8U);
  EXPECT_EQ(zarn_file_symbol_counts((dir / "none.zarn").c_str(), inputs, outputs), 0x1000000U);
  EXPECT_EQ(inputs + outputs, 0U);
  // A class that refers to itself is refused with the loop it makes.
  const test::CommandResult looped = test::runCommand(
      tool + " classes " + dir / "main.txt.att ~A=" + dir / "a.txt.att ~C=" + dir / "a.txt.att " + dir / "out.att");
  // The text of `a` names ~C and is given as ~C too, so ~C names itself. The message shows the way
  // there from ~A.
  EXPECT_EQ(looped.exitCode, 1);
  EXPECT_THAT(looped.err, testing::HasSubstr("~A -> ~C -> ~C"));
}

// ---- What the Part says of the walk ----

// Builds networks from lines "from to in out weight", and "final s".
RcPtr<dynatrans> net(zarn_symtab* table, const std::vector<std::string>& lines) {
  // Both sides use the one table, and words get their ids in the order in which the lines name
  // them. Several tests rely on that order.
  RcPtr<dynatrans> t = zarn_dynatrans_new(table, table);
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    // Read as text because it may be "final". Otherwise it is the source state and becomes a
    // number below.
    std::string first;
    fields >> first;
    if (first == "final") {
      uint32_t s = 0;
      fields >> s;
      zarn_add_final(*t, s);
      continue;
    }
    uint32_t to = 0;
    std::string in, out;
    float weight = 0;
    fields >> to >> in >> out >> weight;
    // A "-" in a line stands for the empty label on that side.
    zarn_add_arc(*t, static_cast<uint32_t>(std::stoul(first)), to, in == "-" ? "\xCE\xB5" : in.c_str(),
                 out == "-" ? "\xCE\xB5" : out.c_str(), weight);
  }
  return t;
}

// Four words are the longest paths expected in these tests. The bound also ends the listing when
// damaged networks have cycles.
test::PathList paths(const zarn_trans& t) { return test::listPaths(t, {.maxWords = 4}); }

TEST(ClassTrans, WeightsOutputsAndReturns) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  // The reference to ~M gives "Y" where ~N gives its own name. That difference decides whether the
  // words inside a class are heard on the output side.
  const RcPtr<dynatrans> main = net(table.get(), {"0 1 ~N ~N 1", "1 2 x x 0", "0 2 ~M Y 0.5", "final 2"});
  // Three words and a weightless empty arc; state 2 is final and goes on.
  const RcPtr<dynatrans> numbers =
      net(table.get(), {"0 1 one one 0", "1 2 - - 0", "2 3 two two 0.25", "3 4 three - 0", "final 4", "final 2"});
  const RcPtr<dynatrans> nested = net(table.get(), {"0 1 m m 0", "1 2 ~N ~N 0", "final 2"});
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *main), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~N", *numbers), kZarnOk);
  const RcPtr<classtrans2> m = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(m.get(), *nested), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~M", *m), kZarnOk);
  // The weight belongs to the class and is added for each word read inside it, wherever it is
  // entered from.
  ASSERT_EQ(zarn_classtrans2_set_class_weight(ct.get(), "~N", 2), kZarnOk);

  // ~N by itself costs its arcs, 2 for each word, and the reference's own 1 on the way back out; the "ε" arc is free.
  // Through ~M, whose reference gives Y, every output inside reads "ε", nested ones too.
  const test::PathList expected{
      {{"one x", "one x"}, 1 + 2 + 0},
      {{"one two three x", "one two x"}, 1 + 2 + 2.25 + 2},
      {{"m one", "Y"}, 0.5 + 2},
      {{"m one two three", "Y"}, 0.5 + 2 + 2.25 + 2},
  };
  // Traced for "one two three x": the reference 1, then 2 for "one", 0.25 + 2 for "two", 2 for
  // "three", and 0 for "x", in all 7.25. "three" has no output and still counts as a word. The "m"
  // of ~M costs nothing, because ~M has no weight of its own.
  EXPECT_TRUE(test::samePaths(expected, paths(*ct)));

  // A final state with arcs of its own lists the way back first.
  std::optional<uint32_t> goesOn;
  zarn_visit_arcs(*ct, [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t) {
    if (std::string_view(zarn_arc_ilabel_text(*ct, arc)) == "two") goesOn = source;
  });
  ASSERT_TRUE(goesOn);
  ArcIter walk = zarn_arcs_out(*ct, *goesOn);
  ASSERT_EQ(walk.count(), 2U);
  EXPECT_EQ(std::string_view(zarn_arc_ilabel_text(*ct, walk.value())), "\xCE\xB5");
  // The way back leads to a state of the network outside, from which there is still a way to go,
  // so it does not count as the end of a path.
  EXPECT_FALSE(zarn_arc_next_is_final(*ct, walk.value()));
  walk.next();
  EXPECT_EQ(std::string_view(zarn_arc_ilabel_text(*ct, walk.value())), "two");

  // The same class set again keeps its number and its weight; the main network comes back for no name.
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~N", *numbers), kZarnOk);
  float weight = 0;
  ASSERT_EQ(zarn_classtrans2_class_weight(ct.get(), "~N", &weight), kZarnOk);
  EXPECT_EQ(weight, 2);
  // Names are numbered from 0 in the order of setting, and ~N was set first.
  EXPECT_EQ(ct->classSet()->number("~N"), 0U);
  TransPtr got;
  ASSERT_EQ(zarn_classtrans2_get_class(ct.get(), nullptr, got), kZarnOk);
  EXPECT_EQ(got.get(), ct->main().get());
  // A name that is not known is no error: the code is kZarnOk and the pointer, which held the main
  // network until now, comes back empty.
  ASSERT_EQ(zarn_classtrans2_get_class(ct.get(), "~none", got), kZarnOk);
  EXPECT_FALSE(got);
}

TEST(ClassTrans, WithoutClassesItIsItsMainWithReferencesSilentAndUnsetOnesLeadNowhere) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  // No class is set for ~X, so that arc adds no path. What is left is "a b" with output "a c", at
  // the cost of "a" alone.
  const RcPtr<dynatrans> main = net(table.get(), {"0 1 a a 1", "1 2 ~X ~X 0.5", "1 2 b c 0", "final 2"});
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *main), kZarnOk);
  EXPECT_EQ(ct->contextBits(), 1U);
  EXPECT_TRUE(test::samePaths({{{"a b", "a c"}, 1}}, paths(*ct)));

  // A reference that is not the last arc of its state is an arc like any other, which reads "ε".
  RcPtr<nanotrans> raw;
  ASSERT_EQ(zarn_to_nano(raw, *main, 8, table.get(), table.get()), kZarnOk);
  const RcPtr<classtrans2> plain = zarn_classtrans2_new();
  // Taken as it stands, with its arcs in their stored order, which is how a reference can come
  // before other arcs of its state.
  ASSERT_TRUE(plain->adoptMain(raw).ok());
  bool skipped = false;
  for (const uint32_t arc : zarn_arcs_out(*plain, 1)) {
    // The weight 0.5 picks out the reference, as no other arc has it. Both labels have to be 0, so
    // that the name of the class does not show up as a word.
    skipped = skipped || (zarn_arc_weight(*plain, arc) == 0.5F && zarn_arc_ilabel(*plain, arc) == 0 &&
                          zarn_arc_olabel(*plain, arc) == 0);
  }
  EXPECT_TRUE(skipped);
}

TEST(ClassTrans, AReferenceThatBeginsANestedClassIsEnteredInTurn) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 ~A ~A 0", "1 2 z z 0", "final 2"})), kZarnOk);
  // Stored networks need not be flat: this one begins with its reference.
  RcPtr<nanotrans> raw;
  // ~A starts with the reference to ~B, so entering ~A has to go on into ~B before the first word
  // can be read.
  ASSERT_EQ(zarn_to_nano(raw, *net(table.get(), {"0 1 ~B ~B 1", "1 2 a a 0", "final 2"}), 8, table.get(), table.get()),
            kZarnOk);
  const RcPtr<classtrans2> nested = zarn_classtrans2_new();
  ASSERT_TRUE(nested->adoptMain(raw).ok());
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~A", *nested), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~B", *net(table.get(), {"0 1 b b 0.5", "final 1"})), kZarnOk);
  // The reference to ~B costs 1 and the arc "b" inside it 0.5; the others are free.
  EXPECT_TRUE(test::samePaths({{{"b a z", "b a z"}, 1.5}}, paths(*ct)));
}

TEST(ClassTrans, ClassesSetBeforeTheMainNetworkWaitForIt) {
  RcPtr<zarn_symtab> words = zarn_symtab_new(16);
  RcPtr<zarn_symtab> other = zarn_symtab_new(16);
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  // Without a main network there is no table yet to move this class to, so it stays on its own for
  // now.
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~X", *net(other.get(), {"0 1 z z 0", "final 1"})), kZarnOk);
  EXPECT_TRUE(paths(*ct).empty());
  const auto text = zarn_describe(*ct);
  ASSERT_TRUE(text);
  EXPECT_THAT(std::string(*text), testing::HasSubstr("nclasses for"));
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(words.get(), {"0 1 ~X ~X 0", "final 1"})), kZarnOk);
  // "z" has the same number in its table as "~X" in the other, being the first word in each. The
  // path reads "z" because the labels were moved by text when the main network came.
  EXPECT_TRUE(test::samePaths({{{"z", "z"}, 0}}, paths(*ct)));
}

TEST(ClassTrans, OperationsOnOtherKindsAnswerTheirCodes) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  TransPtr got;
  float weight = 0;
  // A dynamic transducer holds no classes. Each operation says so with a code and changes nothing;
  // the codes differ between the operations.
  EXPECT_EQ(zarn_classtrans2_set_main(t.get(), *t), 0x12U);
  EXPECT_EQ(zarn_classtrans2_set_class(t.get(), "~a", *t), 0x12U);
  EXPECT_EQ(zarn_classtrans2_get_class(t.get(), nullptr, got), 0x12U);
  EXPECT_EQ(zarn_classtrans2_class_weight(t.get(), "~a", &weight), 0x14000004U);
  EXPECT_EQ(zarn_classtrans2_set_class_weight(t.get(), "~a", 1), 0x14000004U);
  EXPECT_EQ(zarn_classtrans2_check_loop(t.get(), "~a", *t, nullptr), 0x14000000U);
  RecordPtr<ZarnClassRom> rom;
  EXPECT_EQ(zarn_classtrans2_to_rom(t.get(), rom), 0x14000004U);
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  // The missing place for the answer is reported before the class is looked up, since ~a is not
  // known here either.
  EXPECT_EQ(zarn_classtrans2_class_weight(ct.get(), "~a", nullptr), 0x8000004U);
  EXPECT_EQ(zarn_classtrans2_class_weight(ct.get(), "~a", &weight), 0x7000004U);
  EXPECT_EQ(zarn_classtrans2_set_class_weight(ct.get(), "~a", 1), 0x7000004U);
  // Without a main network there is nothing to store.
  EXPECT_EQ(zarn_write(*ct, *test::failingStream(StreamMode::Write, 1 << 20)), 0x13000004U);
  EXPECT_EQ(zarn_classtrans2_to_rom(ct.get(), rom), 0x13000004U);
  EXPECT_FALSE(rom);
  EXPECT_FALSE(zarn_is_classtrans2(t.get()));
  // No transducer is an allowed question and is answered with false.
  EXPECT_FALSE(zarn_is_classtrans2(nullptr));
  EXPECT_TRUE(zarn_is_classtrans2(ct.get()));
}

// ---- Loops and limits ----

RcPtr<classtrans2> nestedOver(zarn_symtab* table, const std::vector<std::string>& lines) {
  // Wrapped like this, the references in the lines are followed when the result is used as a
  // class. A plain network from `net` is silent at its references instead.
  RcPtr<classtrans2> nested = zarn_classtrans2_new();
  EXPECT_EQ(zarn_classtrans2_set_main(nested.get(), *net(table, lines)), kZarnOk);
  return nested;
}

TEST(ClassTrans, DefinitionLoopsAreNamedAndRefusedAndTheClassesStayAsTheyWere) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 ~A ~A 0", "final 1"})), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~A", *nestedOver(table.get(), {"0 1 ~B ~B 0", "final 1"})), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~B", *nestedOver(table.get(), {"0 1 ~C ~C 0", "final 1"})), kZarnOk);
  // ~C would name ~B, which already leads to ~C. The arc "c" comes first, so a loop counts even
  // when a word is read on the way round.
  const RcPtr<classtrans2> c = nestedOver(table.get(), {"0 1 c c 0", "1 2 ~B ~B 0", "final 2"});
  String path;
  // A check alone, which leaves the classes as they are. The path begins at ~A, where the
  // definitions are entered, and ends with the name that comes up a second time.
  EXPECT_EQ(zarn_classtrans2_check_loop(ct.get(), "~C", *c, &path), kLoop);
  EXPECT_EQ(path, "~A -> ~B -> ~C -> ~B");
  const ZarnStatus loop = checkClassLoop(ct.get(), "~C", *c);
  EXPECT_EQ(zarnCode(loop), kLoop);
  EXPECT_EQ(loop.message(), "~A -> ~B -> ~C -> ~B");
  // Unchecked, the loop is found all the same, and the classes are as they were.
  EXPECT_EQ(zarn_classtrans2_set_class(ct.get(), "~C", *c), kLoop);
  // Just ~A and ~B. The refused class has left no entry, and so the next line finds no path: ~B
  // still leads to a class that is not set.
  EXPECT_EQ(ct->classSet()->count(), 2U);
  EXPECT_TRUE(paths(*ct).empty());
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~C", *net(table.get(), {"0 1 c c 0", "final 1"})), kZarnOk);
  EXPECT_TRUE(test::samePaths({{{"c", "c"}, 0}}, paths(*ct)));

  // A replaced definition no longer counts, and a plain class never loops.
  EXPECT_EQ(zarn_classtrans2_check_loop(ct.get(), "~B", *nestedOver(table.get(), {"0 1 b b 0", "final 1"}), &path),
            kZarnOk);
  // ~A is named here inside a plain network, where references are not followed.
  EXPECT_EQ(zarn_classtrans2_check_loop(ct.get(), "~C", *net(table.get(), {"0 1 ~A ~A 0", "final 1"}), nullptr),
            kZarnOk);
  // Nor can a class transducer hold itself, nor a member of a tree hold its root.
  EXPECT_EQ(zarn_classtrans2_set_class(ct.get(), "~D", *ct), kLoop);
  TransPtr member;
  ASSERT_EQ(zarn_classtrans2_get_class(ct.get(), "~A", member), kZarnOk);
  // The same through a member: ~A belongs to the tree of `ct`, so setting `ct` there would close
  // the circle.
  EXPECT_EQ(zarn_classtrans2_set_class(member.get(), "~D", *ct), kLoop);
  EXPECT_EQ(ct->classSet()->number("~D"), std::nullopt);
}

TEST(ClassTrans, TooManyContextsAreRefusedAndTheNewClassGoes) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 ~L0 ~L0 0", "final 1"})), kZarnOk);
  // Level k refers to level k + 1 sixteen times, so level k can be entered in 16^k contexts.
  int refused = -1;
  // The bound of 12 just ends the loop should no level be refused; then `refused` stays -1 and the
  // check below fails.
  for (int level = 0; level < 12 && refused < 0; ++level) {
    std::vector<std::string> lines{"final 1"};
    const std::string next = "~L" + std::to_string(level + 1);
    // All sixteen arcs join the same two states. They count one by one all the same, since a
    // context has to know which arc leads back out.
    for (int i = 0; i < 16; ++i) lines.push_back("0 1 " + next + " " + next + " 0");
    const std::string name = "~L" + std::to_string(level);
    const ZarnCode code = zarn_classtrans2_set_class(ct.get(), name, *nestedOver(table.get(), lines));
    if (code != kZarnOk) {
      EXPECT_EQ(code, 0x19000004U);
      EXPECT_EQ(ct->classSet()->number(name), std::nullopt);
      // The levels before this one are still there, and the number that the new class had been
      // given is free again.
      EXPECT_EQ(ct->classSet()->count(), static_cast<uint64_t>(level));
      refused = level;
    }
  }
  // Ids of 32 networks' arcs take 6 bits; 1 + 16 + ... + 16^7 contexts need 29.
  EXPECT_EQ(refused, 7);
  // 1 + 16 + ... + 16^6 is 17895697, which takes 25 bits. With the 6 bits for arcs that makes 31,
  // which fits a 32-bit id; the next level would need 29 + 6 = 35.
  EXPECT_EQ(ct->contextBits(), 25U);
}

TEST(ClassTrans, ARefusedMainNetworkLeavesTheMainAndTheClassesAsTheyWere) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 ~W ~W 0", "final 1"})), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~W", *net(table.get(), {"0 1 w w 0", "final 1"})), kZarnOk);
  // A chain of classes that the main network does not yet name, each naming the next sixteen times.
  for (int level = 1; level <= 6; ++level) {
    // These sets all succeed, because a class that can't be reached from the main network adds no
    // contexts to it.
    const std::string next = "~L" + std::to_string(level + 1);
    std::vector<std::string> lines{"final 1"};
    for (int i = 0; i < 16; ++i) lines.push_back("0 1 " + next + " " + next + " 0");
    ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~L" + std::to_string(level), *nestedOver(table.get(), lines)),
              kZarnOk);
  }
  // A main network over a table of its own, whose 256 references to the chain make more contexts than ids can hold.
  RcPtr<zarn_symtab> other = zarn_symtab_new(16);
  // The two extra words shift the numbers in this table, so that labels moved to it by mistake
  // would stand for other words in the old one.
  other->add("u");
  other->add("v");
  std::vector<std::string> lines{"final 1"};
  for (int i = 0; i < 256; ++i) lines.emplace_back("0 1 ~L1 ~L1 0");
  // Six levels below 256 references make 256 * (1 + 16 + ... + 16^5) = 286331136 contexts. Those
  // need 29 bits, before any room for the arcs.
  EXPECT_EQ(zarn_classtrans2_set_main(ct.get(), *net(other.get(), lines)), 0x19000004U);

  const test::PathList before{{{"w", "w"}, 0}};
  EXPECT_TRUE(test::samePaths(before, paths(*ct)));
  TransPtr w;
  ASSERT_EQ(zarn_classtrans2_get_class(ct.get(), "~W", w), kZarnOk);
  // The class must still be on the table of the old main network, or have been moved back to it,
  // after the refusal.
  EXPECT_EQ(zarn_input_symbols(*w), table.get());
  // Classes are stored over the main network's tables, so labels moved to another table would read as other words.
  ZarnCode code = 1;
  const TransPtr back = readBack(streamOf(*ct), code);
  ASSERT_TRUE(back) << std::hex << code;
  EXPECT_TRUE(test::samePaths(before, paths(*back)));
}

TEST(ClassTrans, StoringARecordVoidsTheContextsOfEveryMemberOfTheTree) {
  // A nested class over a table of its own, which its state's last arc names, is moved onto the tree's table. There
  // "~B" comes before "a", so the record, whose arcs are sorted by label, puts the reference first.
  RcPtr<zarn_symtab> own = zarn_symtab_new(16);
  RcPtr<nanotrans> raw;
  ASSERT_EQ(
      zarn_to_nano(raw, *net(own.get(), {"0 1 a a 0", "0 2 ~B ~B 0", "final 1", "final 2"}), 8, own.get(), own.get()),
      kZarnOk);
  const RcPtr<classtrans2> nested = zarn_classtrans2_new();
  // Adopted as it is, to keep the reference as the last arc of its state.
  ASSERT_TRUE(nested->adoptMain(raw).ok());
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  // Added first, which gives it a lower label here than "a" will get. In the other table it is the
  // other way round.
  table->add("~B");
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 ~A ~A 0", "final 1"})), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~A", *nested), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~B", *net(table.get(), {"0 1 b b 0", "final 1"})), kZarnOk);

  // Walked on its own, the nested one enters ~B; the end of "b" leads back out.
  std::optional<uint32_t> inside;
  // The reference is the last arc of the start state, so the arcs listed here include those of ~B,
  // and "b" leads to a state inside it.
  for (const uint32_t arc : zarn_arcs_out(*nested, zarn_start_states(*nested)[0])) {
    if (std::string_view(zarn_arc_ilabel_text(*nested, arc)) == "b") inside = zarn_arc_next_state(*nested, arc);
  }
  ASSERT_TRUE(inside);
  // The one arc is the way back to the nested network, and its id is made from the arc that refers
  // to ~B.
  ASSERT_EQ(zarn_arcs_out(*nested, *inside).count(), 1U);

  RecordPtr<ZarnClassRom> rom;
  // Putting the tree in a record sorts the arcs of the nested network, so ids that were made from
  // the old order must not be used any more.
  ASSERT_EQ(zarn_classtrans2_to_rom(ct.get(), rom), kZarnOk);
  // The arcs moved: the id of the way back now belongs to "a", and ids from before lead nowhere.
  for (const uint32_t arc : zarn_arcs_out(*nested, *inside)) {
    EXPECT_STRNE(zarn_arc_ilabel_text(*nested, arc), "a");
  }
}

TEST(ClassTrans, AMainNetworkOverANewTableReadsItsOwnLabels) {
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  uintptr_t first = 0;
  {
    RcPtr<zarn_symtab> table = zarn_symtab_new(16);
    // Kept as a number, because the table itself is to go away and the pointer must not be
    // followed later.
    first = reinterpret_cast<uintptr_t>(table.get());
    ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 ~X ~X 0", "final 1"})), kZarnOk);
    ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~X", *net(table.get(), {"0 1 x x 0", "final 1"})), kZarnOk);
    EXPECT_TRUE(test::samePaths({{{"x", "x"}, 0}}, paths(*ct)));
  }
  // The classes move to the second table, and nothing else holds the first one.
  RcPtr<zarn_symtab> second = zarn_symtab_new(16);
  // The class ~X is moved to this table as well, which releases the first one.
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(second.get(), {"0 1 a a 0", "final 1"})), kZarnOk);
  EXPECT_TRUE(test::samePaths({{{"a", "a"}, 0}}, paths(*ct)));
  // A third table, made where the first one was when the heap gives that place again, numbers "b" as the first one
  // numbered "~X".
  std::vector<RcPtr<zarn_symtab>> made;
  // The tables are all held while the search goes on, so that the heap has to offer a new place
  // each time. The search ends at the old address or after 256 tables, and the test goes on with
  // the last one either way.
  for (int i = 0; i < 256 && (made.empty() || reinterpret_cast<uintptr_t>(made.back().get()) != first); ++i) {
    made.push_back(zarn_symtab_new(16));
  }
  RcPtr<zarn_symtab> third = made.back();
  // `third` keeps its own table alive; the others are released here.
  made.clear();
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(third.get(), {"0 1 b b 0", "final 1"})), kZarnOk);
  // Had anything about labels been remembered by the address of a table, "b" would be taken for
  // the reference to ~X and read as "x".
  EXPECT_TRUE(test::samePaths({{{"b", "b"}, 0}}, paths(*ct)));
}

TEST(ClassTrans, ANestedClassOutlivesItsParentAsOneWithoutClasses) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  // Declared outside the block, so that it holds the nested class after the tree is gone.
  TransPtr kept;
  {
    const RcPtr<classtrans2> ct = zarn_classtrans2_new();
    ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 ~A ~A 0", "final 1"})), kZarnOk);
    ASSERT_EQ(
        zarn_classtrans2_set_class(ct.get(), "~A", *nestedOver(table.get(), {"0 1 a a 0", "1 2 ~B ~B 0", "final 2"})),
        kZarnOk);
    ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~B", *net(table.get(), {"0 1 b b 0", "final 1"})), kZarnOk);
    EXPECT_TRUE(test::samePaths({{{"a b", "a b"}, 0}}, paths(*ct)));
    ASSERT_EQ(zarn_classtrans2_get_class(ct.get(), "~A", kept), kZarnOk);
    ASSERT_TRUE(kept);
    // Walked on its own while the tree lives, it reads the shared classes.
    EXPECT_TRUE(test::samePaths({{{"a b", "a b"}, 0}}, paths(*kept)));
  }
  // "a" can still be read, but ~B is no longer set, so no path reaches the final state.
  EXPECT_TRUE(paths(*kept).empty());
  // The set is empty and not absent, as the nested class must not point to classes that went with
  // the tree.
  EXPECT_EQ(static_cast<classtrans2&>(*kept).classSet()->count(), 0U);
}

TEST(ClassTrans, DescribesAnyNumberOfClasses) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 x x 0", "final 1"})), kZarnOk);
  // The same network serves for all 400 names; each name is still numbered and described by
  // itself.
  const RcPtr<dynatrans> cls = net(table.get(), {"0 1 y y 0", "final 1"});
  for (int i = 0; i < 400; ++i)
    ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~c" + std::to_string(i), *cls), kZarnOk);
  const auto text = zarn_describe(*ct);
  ASSERT_TRUE(text);
  EXPECT_GT(text->size(), 10000U);
  EXPECT_THAT(std::string(*text), testing::HasSubstr("nclasses for"));
  EXPECT_THAT(std::string(*text), testing::HasSubstr("  class 399 is "));
}

TEST(ClassLabels, AreCountedOnceAndLoopsFollowWords) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<dynatrans> t =
      net(table.get(), {"0 1 ~A ~A 0", "1 2 w w 0", "0 2 ~A x 0", "2 3 <s> y 0", "2 4 v - 0", "0 5 ~B z 0", "final 3"});
  // ~A stands on two arcs and ~B on one, so two different labels.
  EXPECT_EQ(zarn_count_class_labels(*t), 2U);
  zarn_add_loops_after_words(*t, "l", "l", 1);
  std::vector<uint32_t> looped;
  zarn_visit_arcs(*t, [&](const zarn_trans&, uint32_t, uint32_t source, uint32_t target) {
    if (source == target) looped.push_back(source);
  });
  // State 2 is the target of "w" on both sides, and state 0 is the start. The arcs with a class
  // name, with "<s>" or with no output do not give a loop to states 1, 3, 4 and 5.
  EXPECT_THAT(looped, testing::UnorderedElementsAre(0, 2));
}

// ---- Stored forms ----

TEST(ClassStream, AnEmbeddedOneStoresItsMainNetworkAloneAndReadsBackWithoutClasses) {
  const Tree tree(3);
  TransPtr a;
  ASSERT_EQ(zarn_classtrans2_get_class(tree.ct.get(), "~A", a), kZarnOk);
  // Marks the nested class as part of something larger, which is written without classes or
  // tables. The mark is taken off again after the write, since `a` still belongs to the tree.
  zarn_set_embedded(*a, 1);
  const std::string bytes = streamOf(*a);
  zarn_set_embedded(*a, 0);
  EXPECT_TRUE(bytes.starts_with("Zarn\nclasstrans2 transducer\nx-version 3\n0 0\n\x01\0\0\0Zarn\nnanotrans\n"s));
  ZarnCode code = 1;
  const TransPtr back = readBack(bytes, code, zarn_input_symbols(*a), zarn_output_symbols(*a));
  // The tables passed in are those of the tree, since the stored form has none.
  ASSERT_TRUE(back) << std::hex << code;
  EXPECT_EQ(static_cast<classtrans2&>(*back).classSet(), nullptr);
  // Read on its own and written again, it gives the same bytes.
  EXPECT_EQ(streamOf(*back), bytes);
  const RcPtr<classtrans2> alone = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(alone.get(), *tree.a), kZarnOk);
  // Both have references to ~B and ~C with no classes behind them, so they must have the same
  // paths.
  EXPECT_TRUE(test::samePaths(paths(*alone), paths(*back)));
  // Without tables from its parent it cannot be read.
  EXPECT_FALSE(readBack(bytes, code));
}

// A stored network written as a class is: without its tables.
std::string embeddedNano(const zarn_trans& t) {
  RcPtr<nanotrans> nano;
  EXPECT_EQ(zarn_to_nano(nano, t, 8, zarn_input_symbols(t), zarn_output_symbols(t)), kZarnOk);
  zarn_set_embedded(*nano, 1);
  return streamOf(*nano);
}

std::string indexOf(const std::vector<std::pair<std::string, int>>& names) {
  // The header gives the number of names. Each name then follows its number and its length, so
  // that it is read by length and not up to some mark.
  std::string text = "Zarn\nuhash\n" + std::to_string(names.size()) + " 16\n";
  // Written in the order given, which lets a test list the names out of the order of their
  // numbers.
  for (const auto& [name, number] : names)
    text += std::to_string(number) + " " + std::to_string(name.size()) + "\n" + name + "\n";
  return text;
}

TEST(ClassStream, OlderFormsRead) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<dynatrans> main = net(table.get(), {"0 1 ~a ~a 0", "1 2 ~b ~b 0", "final 2"});
  const std::string a = embeddedNano(*net(table.get(), {"0 1 x x 0", "final 1"}));
  const std::string b = embeddedNano(*net(table.get(), {"0 1 y y 0", "final 1"}));
  RcPtr<nanotrans> flat;
  {
    // Made just for what setting a main network does to it. The rearranged network is kept by its
    // own pointer after this transducer is gone.
    const RcPtr<classtrans2> ct = zarn_classtrans2_new();
    ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *main), kZarnOk);
    flat = ct->main();
  }
  const std::string mainBytes = streamOf(*flat);
  const std::string head = "Zarn\nclasstrans2 transducer\n";
  const test::PathList both{{{"x y", "x y"}, 0}};
  struct Case {
    std::string bytes;
    test::PathList paths;
  };
  const Case cases[] = {
      {head + "x-version 2\n1 2\n" + indexOf({{"~a", 1}, {"~b", 2}}) + indexOf({}) + mainBytes + a + b, both},
      {head + "version 1\n0 2\n" + indexOf({{"~a", 0}, {"~b", 1}}) + mainBytes + a + b, both},
      {head + "x-version 1\n0 2\n" + indexOf({{"~b", 1}, {"~a", 0}}) + mainBytes + a + b, both},
      // The oldest form has no names: its classes cannot be found, and a stream of no classes reads.
      {head + "2\n" + mainBytes + a + b, {}},
      {head + "0\n" + mainBytes, {}},
  };
  // Where the classes are found, their order in the stream goes with the numbers in the index: "x"
  // belongs to ~a and "y" to ~b, even when ~b is listed first.
  for (const Case& c : cases) {
    ZarnCode code = 1;
    const TransPtr back = readBack(c.bytes, code);
    ASSERT_TRUE(back) << std::hex << code << " " << c.bytes.substr(0, 40);
    EXPECT_TRUE(test::samePaths(c.paths, paths(*back)));
    // ~b is number 1, the second class counted from zero, also in the first case, whose index
    // gives it a 2. Without names there is no number to find.
    EXPECT_EQ(static_cast<classtrans2&>(*back).classSet()->number("~b"),
              c.paths.empty() ? std::nullopt : std::optional<uint32_t>(1));
  }

  // Numbers the classes do not bear out, versions not known, and another kind where a network belongs.
  const std::pair<std::string, ZarnCode> refused[] = {
      {head + "x-version 3\n0 2\n" + std::string("\0\0\0\0", 4) + indexOf({{"~a", 0}, {"~b", 2}}) + indexOf({}) +
           mainBytes + a + b,
       0x3000004},
      {head + "x-version 2\n0 2\n" + indexOf({{"~a", 0}}) + indexOf({}) + mainBytes + a + b, 0x3000004},
      {head + "x-version 1\n0 3\n" + indexOf({{"~a", 0}}) + mainBytes + a + b, 0x3000004},
      {head + "x-version 1\n0 184467440737095516\n" + indexOf({}) + mainBytes + a, 0x3000004},
      {head + "x-version 4\n0 0\n", 0x17000004},
      {head + "x-version\n0 0\n", 0x3000004},
      {head + "x-version 1\n0 x\n", 0x3000004},
      {head + "x-version 1\n0 0\n" + indexOf({}) + indexOf({}), 0x3000000},
      {head + "x-version 1\n0 1\n" + mainBytes + mainBytes, 0x3000000},
  };
  for (const auto& [bytes, expected] : refused) {
    // Starts as success, so a read that refused the bytes without saying why would fail the check
    // on the code.
    ZarnCode code = 0;
    EXPECT_FALSE(readBack(bytes, code)) << bytes.substr(0, 40);
    EXPECT_EQ(code, expected) << bytes.substr(0, 40);
  }
  // Class transducers stored inside one another, each with its own classes, nest only so deep.
  RcPtr<nanotrans> plain;
  ASSERT_EQ(zarn_to_nano(plain, *net(table.get(), {"0 1 x x 0", "final 1"}), 8, table.get(), table.get()), kZarnOk);
  const std::string plainBytes = streamOf(*plain);
  // Depth 1 is a transducer without classes. Each further level puts all the bytes so far inside a
  // new one as its single class ~a.
  const auto nestedDeep = [&](int depth) {
    std::string bytes = head + "x-version 1\n0 0\n" + indexOf({}) + plainBytes;
    for (int level = 1; level < depth; ++level) {
      bytes = head + "x-version 1\n0 1\n" + indexOf({{"~a", 0}}) + plainBytes + bytes;
    }
    return bytes;
  };
  ZarnCode code = 1;
  // Forty levels read and seventy do not, so the limit lies somewhere between. It keeps a long
  // stream from using up the stack.
  EXPECT_TRUE(readBack(nestedDeep(40), code)) << std::hex << code;
  EXPECT_FALSE(readBack(nestedDeep(70), code));
  EXPECT_EQ(code, 0x3000000U);
}

TEST(ClassStream, ALoopStoredInAStreamOrARecordIsRefused) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 ~A ~A 0", "final 1"})), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~A", *nestedOver(table.get(), {"0 1 ~B ~B 0", "final 1"})), kZarnOk);
  // The classes are numbered in the order of setting, ~A 0, ~B 1 and ~Z 2, which is how the index
  // is stored.
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~B", *nestedOver(table.get(), {"0 1 ~Z ~Z 0", "final 1"})), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~Z", *net(table.get(), {"0 1 z z 0", "final 1"})), kZarnOk);
  // ~Z is made to name ~A, so that ~A -> ~B -> ~A.
  const std::string entry = "2 2\n~Z\n";
  std::string bytes = streamOf(*ct);
  ASSERT_NE(bytes.find(entry), std::string::npos);
  // The new entry is as long as the old one, so the rest of the stream stays in place and the loop
  // is the one thing that is wrong with it.
  bytes.replace(bytes.find(entry), entry.size(), "0 2\n~Z\n");
  ZarnCode code = 0;
  EXPECT_FALSE(readBack(bytes, code));
  EXPECT_EQ(code, kLoop);

  RecordPtr<ZarnClassRom> rom;
  ASSERT_EQ(zarn_classtrans2_to_rom(ct.get(), rom), kZarnOk);
  std::string image(reinterpret_cast<const char*>(rom->image), rom->imageSize);
  // The record holds the same index text, so the same change makes the same loop there.
  image.replace(image.find(entry), entry.size(), "0 2\n~Z\n");
  setArray(rom->image, rom->imageSize, std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
  RcPtr<classtrans2> over;
  EXPECT_EQ(zarn_classtrans2_from_rom(*rom, over, nullptr, nullptr), kLoop);
  // A refused record leaves the place for the result empty.
  EXPECT_FALSE(over);
}

TEST(ClassStream, AFailedWriteIsReported) {
  const Tree tree(4);
  const size_t size = streamOf(*tree.ct).size();
  // Steps of 11 bytes let the room run out at many points: in the header, the index and the
  // networks. Each failure has to come up through the nested writes as the same code.
  for (size_t room = 0; room < size; room += 11) {
    const RcPtr<ByteStream> stream = test::failingStream(StreamMode::Write, room);
    EXPECT_EQ(zarn_write(*tree.ct, *stream), 0x4000000U) << room;
  }
}

// A small tree whose stored forms are damaged in every way.
RcPtr<classtrans2> smallTree() {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  // Small because each byte of the stored forms is damaged in turn, yet with a nested class, a
  // plain one, weights and an arc with no output, so that the parts of the forms are all there.
  EXPECT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 ~A ~A 1", "1 2 b c 0", "final 2"})), kZarnOk);
  EXPECT_EQ(
      zarn_classtrans2_set_class(ct.get(), "~A", *nestedOver(table.get(), {"0 1 a - 0", "1 2 ~B ~B 0", "final 2"})),
      kZarnOk);
  EXPECT_EQ(zarn_classtrans2_set_class(ct.get(), "~B", *net(table.get(), {"0 1 d d 0.5", "final 1"})), kZarnOk);
  // The local pointer to the table ends here; the networks hold on to the table themselves.
  return ct;
}

void walkAll(const zarn_trans& t) {
  // The results are dropped. What counts is that listing, describing and measuring a damaged
  // network come to an end without reading outside of it.
  test::listPaths(t, {.maxWords = 4});
  zarn_describe(t);
  zarn_memory_size(t);
}

TEST(ClassStream, EveryDamageGivesACodeOrAWalkableTransducer) {
  const RcPtr<classtrans2> ct = smallTree();
  test::forEveryDamage(streamOf(*ct), [](ByteStream& stream) {
    ZarnCode code = 0;
    const TransPtr back = zarn_read(stream, code, nullptr, nullptr, 0);
    if (!back) {
      // An empty result has to come with a reason.
      EXPECT_NE(code, kZarnOk);
      return;
    }
    walkAll(*back);
  });
}

TEST(ClassRom, EveryDamageOfThePackedRecordGivesACodeOrAWalkableTransducer) {
  const RcPtr<classtrans2> ct = smallTree();
  RecordPtr<ZarnClassRom> rom;
  ASSERT_EQ(zarn_classtrans2_to_rom(ct.get(), rom), kZarnOk);
  test::forEveryDamage(test::packed(*rom), [](ByteStream& stream) {
    // Damage to the packing itself can already end it here. What still unpacks goes on with wrong
    // contents, and that is what the next step has to stand.
    const RecordPtr<ZarnClassRom> damaged = test::unpacked<ZarnClassRom>(test::readAll(stream));
    if (!damaged) return;
    RcPtr<classtrans2> over;
    // Which code it is does not matter here, since damage in different places is refused for
    // different reasons.
    if (zarn_classtrans2_from_rom(*damaged, over, nullptr, nullptr) != kZarnOk) return;
    walkAll(*over);
  });
}

TEST(ClassRom, NoClassesAndAnIndexOfAnyLength) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  // The network names a class that is not set, and storing it must not ask for one.
  ASSERT_EQ(zarn_classtrans2_set_main(ct.get(), *net(table.get(), {"0 1 ~long x 0", "final 1"})), kZarnOk);
  RecordPtr<ZarnClassRom> rom;
  ASSERT_EQ(zarn_classtrans2_to_rom(ct.get(), rom), kZarnOk);
  EXPECT_EQ(rom->classCount, 0U);
  // No classes are stored as no array, while the index is still there with its header and a count
  // of 0.
  EXPECT_EQ(rom->classes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rom->image), rom->imageSize), "Zarn\nuhash\n0 16\n");

  // Names whose index takes more than a mebibyte are all kept.
  const RcPtr<dynatrans> cls = net(table.get(), {"0 1 y y 0", "final 1"});
  // 2500 names of more than 500 bytes make over 1250000 bytes of index, more than the 1048576 of a
  // mebibyte.
  const std::string stem(500, 'n');
  for (int i = 0; i < 2500; ++i)
    ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), "~" + stem + std::to_string(i), *cls), kZarnOk);
  ASSERT_EQ(zarn_classtrans2_to_rom(ct.get(), rom), kZarnOk);
  EXPECT_GT(rom->imageSize, 1U << 20);
  RcPtr<classtrans2> over;
  ASSERT_EQ(zarn_classtrans2_from_rom(*rom, over, nullptr, nullptr), kZarnOk);
  // The last and the first name show that the index was neither cut short nor numbered anew.
  EXPECT_EQ(over->classSet()->number("~" + stem + "2499"), 2499U);
  EXPECT_EQ(over->classSet()->number("~" + stem + "0"), 0U);
}

}  // namespace
}  // namespace vrn
