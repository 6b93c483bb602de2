// Every main operation of the library, run on a heap that refuses requests past a bound, answers OutOfMemory with the
// text of the request, frees all that it took, and gives the same answer as ever once memory is there again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../optimize/random_acceptors.h"
#include "support/counting_heap.h"
#include "support/paths.h"
#include "support/trans_paths.h"
#include "zarn/classes/classtrans.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/operations.h"
#include "zarn/io/zarn_io.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"
#include "zarn/optimize/push.h"
#include "zarn/optimize/reverse.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

// The AT&T text of a result, or why there is none, through a file in `dir`. A lazy result is expanded by the text
// writer, and a determinized one that had to stop answers why.
ZarnOr<std::string> textOf(const zarn_trans& t, const std::string& dir) {
  const std::string file = dir + "/result.att";
  if (ZarnStatus written = writeAttFile(t, 6, file.c_str(), true); !written.ok()) return written;
  if (ZarnStatus stopped = zarn_determinize_status(t); !stopped.ok()) return stopped;
  return test::readFile(file);
}

template <typename T>
ZarnOr<std::string> textOf(ZarnOr<T> made, const std::string& dir) {
  if (!made.ok()) return made.takeStatus();
  return textOf(**made, dir);
}

ZarnOr<std::string> textOf(ZarnStatus done, const zarn_trans& t, const std::string& dir) {
  if (!done.ok()) return done;
  return textOf(t, dir);
}

// What a run is given, all made before the bound.
struct Operands {
  zarn_trans& t;
  zarn_trans& right;  // Reads what t writes.
  classtrans2& classes;
  const std::string& dir;
};

struct Operation {
  const char* name;
  std::function<ZarnOr<std::string>(const Operands& in)> run;
  // Where there is one, the lazy view over the copy that the run is given, made before the bound: the view itself is
  // a small object, and its work is done as it is walked.
  std::function<TransPtr(zarn_trans& t)> view = nullptr;
  // Whether the answer to running out is itself an object (a stopped view), which needs a little memory once the
  // work has let go of its own.
  bool answersWithAView = false;
  // Whether the answer has room for a message: a bare code has none.
  bool message = true;
};

const Operation kOperations[] = {
    {"write and read text",
     [](const Operands& in) -> ZarnOr<std::string> {
       const std::string file = in.dir + "/written.att";
       if (ZarnStatus written = writeAttFile(in.t, 6, file.c_str(), true); !written.ok()) return written;
       return textOf(readAttFile(file.c_str(), nullptr, nullptr), in.dir);
     }},
    {"write and read a stream",
     [](const Operands& in) -> ZarnOr<std::string> {
       const std::string file = in.dir + "/written.zarn";
       if (ZarnStatus written = writeFile(in.t, file.c_str(), true); !written.ok()) return written;
       return textOf(readFile(file.c_str(), nullptr, nullptr, 0), in.dir);
     }},
    {"compose", [](const Operands& in) { return textOf(composeTrans(in.t, in.right), in.dir); }},
    // The view stops while the writer that walks it still holds its memory, so that its message may find no room.
    {"determinize", [](const Operands& in) { return textOf(in.t, in.dir); },
     [](zarn_trans& t) { return zarn_determinize(t, kDefaultQuantum); }, false, false},
    {"minimize", [](const Operands& in) { return textOf(*zarn_minimize(in.t), in.dir); }, nullptr, true},
    {"remove epsilons", [](const Operands& in) { return textOf(zarnError(zarn_remove_epsilons(in.t)), in.t, in.dir); },
     nullptr, false, false},
    {"push", [](const Operands& in) { return textOf(pushWeights(in.t), in.t, in.dir); }},
    {"reverse", [](const Operands& in) { return textOf(reversedCopy(in.t), in.dir); }},
    {"to nano", [](const Operands& in) { return textOf(toNano(in.t, 8, nullptr, nullptr), in.dir); }},
    {"class network", [](const Operands& in) { return textOf(setMainNetwork(&in.classes, in.t), in.classes, in.dir); }},
};

// Bounds from nothing up to what the operation takes: every run that fails answers OutOfMemory and leaves nothing
// behind, and the same run with room gives what it gave before. Where there is room for the answer, its message names
// the request that failed; without, the code goes alone.
TEST(OutOfMemory, EveryOperationAnswersItAndGoesOn) {
  const test::TempDir dir;
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    test::CountingHeap heap;
    // Acyclic, so that it has a deterministic form.
    const RcPtr<dynatrans> made = test::randomAcceptor(5, {.states = 20, .arcs = 60});
    // The operand of every run is a copy made before the bound, since some operations work in place.
    const auto operand = [&]() -> TransPtr {
      const RcPtr<dynatrans> copy = zarn_copy_shared_symbols(*made);
      return operation.view ? operation.view(*copy) : copy;
    };
    const RcPtr<dynatrans> right = zarn_copy_shared_symbols(*made);
    const size_t before = heap.peakBytes();
    const ZarnOr<std::string> expected = operation.run({*operand(), *right, *zarn_classtrans2_new(), dir.path()});
    ASSERT_TRUE(expected.ok()) << std::hex << zarnCode(expected.status().code()) << " " << expected.status().message();
    const size_t needed = heap.peakBytes() - before;

    int refused = 0;
    constexpr int kSteps = 24;
    // A stopped view holds an empty dynamic transducer.
    const size_t roomForTheAnswer = operation.answersWithAView ? 32768 : 512;
    for (int step = operation.answersWithAView ? 0 : -1; step < kSteps; ++step) {
      const TransPtr t = operand();
      const RcPtr<classtrans2> classes = zarn_classtrans2_new();
      const size_t bound = heap.liveBytes() + (step < 0 ? 0 : roomForTheAnswer + needed * step / kSteps);
      heap.refuseBeyond(bound);
      const ZarnOr<std::string> bounded = operation.run({*t, *right, *classes, dir.path()});
      // A lazy view keeps what it made before memory ran out, which may leave no room for a message.
      const bool roomForAMessage = heap.liveBytes() + 256 <= bound;
      heap.refuseBeyond(std::nullopt);
      if (bounded.ok()) {
        EXPECT_EQ(*bounded, *expected) << "bound " << step;
        continue;
      }
      ++refused;
      EXPECT_EQ(zarnKindOf(zarnCode(bounded.status().code())), zarnCode(ZarnKind::OutOfMemory)) << "bound " << step;
      if (roomForAMessage && operation.message) {
        EXPECT_TRUE(bounded.status().message().starts_with("Failed to ")) << bounded.status().message();
      }
    }
    EXPECT_GT(refused, kSteps / 2);
    EXPECT_GT(heap.refusals(), 0u);

    const ZarnOr<std::string> again = operation.run({*operand(), *right, *zarn_classtrans2_new(), dir.path()});
    ASSERT_TRUE(again.ok()) << again.status().message();
    EXPECT_EQ(*again, *expected);
  }
}

}  // namespace
}  // namespace vrn
