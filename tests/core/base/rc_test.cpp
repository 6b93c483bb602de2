/*
 * Checks the life of reference-counted objects: how counts begin and end, casts checked at run
 * time, cloning through type hooks, and a stack that owns its entries. Mortal writes its id to a
 * log as it dies, so the tests can read off when, in what order and how often objects were
 * destroyed.
 */
#include "core/base/rc.h"

#include <gmock/gmock.h>

#include "core/base/rc_stack.h"
#include "support/counting_heap.h"

namespace vrn {
namespace {

struct Base {
  static constexpr const char* kRcName = "base";
  using RcFamily = Base;
  virtual ~Base() = default;
};

// Logs its death, and handles itself while it dies, as a session that flushes on release does.
struct Mortal : Base {
  Mortal(std::vector<int>& log, int id) : log(log), id(id) {}
  ~Mortal() override {
    // Taking and dropping a reference to the dying object must not start its destruction a second
    // time.
    const RcPtr<Mortal> self(this);
    log.push_back(id);
  }
  std::vector<int>& log;
  int id;
};

class Rc : public testing::Test {
 protected:
  test::CountingHeap heap_;
  std::vector<int> deaths_;
};

TEST_F(Rc, OneReleaseDestroysAnObjectOfCountZeroOrOne) {
  for (const int holders : {0, 1, 2}) {
    deaths_.clear();
    // disown gives up the reference without destroying the object, which leaves a live object with
    // count 0.
    Mortal* object = makeRc<Mortal>(deaths_, 1).disown();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % kHeapAlignment, 0u);
    for (int i = 0; i < holders; ++i) rcRetain(object);
    EXPECT_EQ(rcRefCount(object), holders);
    EXPECT_EQ(rcIsShared(object), holders == 2);
    // With two holders the first release only lowers the count to 1; the release after it
    // destroys.
    if (holders == 2) rcRelease(object);
    EXPECT_TRUE(deaths_.empty());
    rcRelease(object);
    EXPECT_EQ(deaths_.size(), 1u);
  }
  deaths_.clear();
  Mortal* object = makeRc<Mortal>(deaths_, 2).disown();
  rcSetRefCount(object, 5);
  EXPECT_EQ(rcRefCount(object), 5);
  rcSetRefCount(object, 0);
  rcRelease(object);
  EXPECT_EQ(deaths_, std::vector<int>{2}) << "an overwritten count is the one that a release reads";
}

TEST_F(Rc, CastsCheckTheType) {
  const RcPtr<Base> mortal = makeRc<Mortal>(deaths_, 1);
  const RcPtr<Base> plain = makeRc<Base>();
  const RcPtr<char> text = rcText("abc");
  EXPECT_EQ(rcCast<Base>(mortal.get()), mortal.get());
  EXPECT_EQ(rcCast<Mortal>(mortal.get()), mortal.get());
  EXPECT_EQ(rcCast<Mortal>(plain.get()), nullptr);
  EXPECT_EQ(rcCast<Base>(text.get()), nullptr);
  EXPECT_EQ(rcAsText(mortal.get()), nullptr);
  EXPECT_STREQ(rcAsText(text.get()), "abc");
  // Overwrites the terminator. Without a NUL within its size the block no longer passes as text.
  text.get()[3] = 'd';
  EXPECT_EQ(rcAsText(text.get()), nullptr);
}

TEST_F(Rc, ClonesThroughTheHooksAndFreesWhatTheyRefuse) {
  // The original dies at the end of this statement, so the clone must have bytes of its own.
  const RcPtr<void> clone = rcClone(rcText("abc").get());
  EXPECT_STREQ(rcAsText(clone.get()), "abc");
  // Base offers no way to copy itself, and the clone is then null rather than an error.
  EXPECT_EQ(rcClone(makeRc<Base>().get()), nullptr);

  const RcType noInit{.name = "no init", .init = [](void*, size_t) -> void* { return nullptr; }};
  const RcType noCopy{.name = "no copy",
                      .copy = [](void*, const void*, size_t, const RcType*) -> void* { return nullptr; }};
  EXPECT_EQ(rcAlloc(8, &noInit), nullptr);
  EXPECT_EQ(rcClone(RcPtr<void>(rcAlloc(8, &noCopy)).get()), nullptr);
}

TEST_F(Rc, AStackReleasesFromTheTopDown) {
  RcPtr<RcStack> stack = rcStackNew(0);
  EXPECT_FALSE(rcStackPop(*stack));
  // The temporary handle goes away after each push, so the stack's own reference keeps the object
  // alive. Starting from capacity 0, the stack also has to grow.
  for (int id = 0; id < 4; ++id) rcStackPush(stack.get(), makeRc<Mortal>(deaths_, id).get());
  // Popping destroys object 3 at once; the reset then releases 2, 1 and 0.
  EXPECT_TRUE(rcStackPop(*stack));
  stack.reset();
  EXPECT_THAT(deaths_, testing::ElementsAre(3, 2, 1, 0));
}

TEST(RcDeathTest, NullHandlesAndWrappingSizesAreFatal) {
  EXPECT_DEATH(rcRetain(nullptr), "NULL reference-counted object.");
  EXPECT_DEATH(rcAlloc(SIZE_MAX - 8), "Failed to malloc");
}

}  // namespace
}  // namespace vrn
