/*
 * Exercises the replaceable allocator table behind the heap functions, from installing and
 * releasing it to what happens when it cannot serve. CountingHeap observes the requests and can
 * refuse them beyond a limit. Exhaustion normally ends the process; inside a HeapFailureScope it
 * becomes an exception instead. Since the table is shared by the whole process, the tests first
 * take out the current one before installing their own.
 */
#include "core/base/heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "core/base/fatal.h"
#include "core/base/maps.h"
#include "support/counting_heap.h"

namespace vrn {
namespace {

TEST(Heap, AsksForAtLeastOneByteAndRoundsOnlyResizes) {
  const test::CountingHeap heap;
  // Resizing null acts as a plain allocation, so the size is raised from 0 to 1 but not rounded.
  // The real resize below rounds 13 up to 16.
  void* block = heapRealloc(nullptr, 0);
  EXPECT_EQ(heap.lastRequest(), 1u);
  block = heapRealloc(block, 13);
  EXPECT_EQ(heap.lastRequest(), 16u);
  heapFree(block);
  heapFree(heapMalloc(13));
  EXPECT_EQ(heap.lastRequest(), 13u);
}

TEST(Heap, InstallsOnlyACompleteAndWillingTableAndOnlyOnce) {
  // Whatever table is in place has to go first, or the later installations would answer
  // kHeapInUse.
  heapSetAllocator(nullptr);
  HeapAllocator table = *heapDefaultTable();
  table.realloc = nullptr;
  EXPECT_EQ(heapSetAllocator(&table), kHeapIncomplete);
  table = *heapDefaultTable();
  // A non-zero answer from init refuses the installation and is passed on to the caller as it is.
  table.init = [](void*) { return 3; };
  EXPECT_EQ(heapSetAllocator(&table), 3);
  EXPECT_EQ(heapAllocatorControl(nullptr, nullptr), kHeapNoControl);

  int releases = 0;
  table.init = nullptr;
  table.user = &releases;
  table.release = [](void* count) { return ++*static_cast<int*>(count); };
  table.control = [](void*, void* a, void*) { return *static_cast<int*>(a) + 7; };
  EXPECT_EQ(heapSetAllocator(&table), kHeapOk);
  EXPECT_EQ(heapInstallDefault(), kHeapInUse);
  // The control hook reads releases through its argument: 0 + 7 also shows that release has not
  // run yet.
  EXPECT_EQ(heapAllocatorControl(&releases, nullptr), 7);
  heapShutdown();
  EXPECT_EQ(releases, 1);

  // After the shutdown the next allocation installs the default table by itself.
  heapFree(heapMalloc(1));
  EXPECT_EQ(heapGetAllocator(), heapDefaultTable());

  // A block may outlive the table's installation; freeing it installs the default again.
  void* survivor = heapMalloc(1);
  heapSetAllocator(nullptr);
  heapFree(survivor);
  EXPECT_EQ(heapGetAllocator(), heapDefaultTable());
}

TEST(Heap, ServesTheOwningTypes) {
  struct First {
    virtual ~First() = default;
  };
  struct Second {
    virtual ~Second() = default;
  };
  struct Both : First, Second {
    Vector<int> numbers = Vector<int>(100);
  };

  const test::CountingHeap heap;
  // Second is not the first base of Both, so the held pointer differs from the start of the block
  // that must be freed. The two live blocks are the object and its 100 numbers.
  const Owned<Second> inner = makeOwned<Both>();
  EXPECT_EQ(heap.liveBlocks(), 2u);
  const HashMap<String, int> map{{"a key that is too long to lie in the string", 1}};
  const size_t before = heap.allocations();
  // The lookup takes the view directly; building a String of this length for it would cost an
  // allocation.
  EXPECT_TRUE(map.contains(std::string_view("a key that is too long to lie in the string")));
  EXPECT_EQ(heap.allocations(), before);
}

TEST(Heap, AnOwnedObjectWhoseConstructorThrowsLeavesNoBlock) {
  struct Refuses {
    explicit Refuses(int) { throw std::runtime_error("refused"); }
  };
  const test::CountingHeap heap;
  EXPECT_THROW(makeOwned<Refuses>(1), std::runtime_error);
  EXPECT_EQ(heap.liveBlocks(), 0u);
}

TEST(HeapDeathTest, ExhaustionAndWrappingSizesAreFatal) {
  static HeapAllocator empty = *heapDefaultTable();
  empty.malloc = [](void*, size_t) -> void* { return nullptr; };
  // The statement runs in a child process, so the failing table never gets installed in this one.
  EXPECT_DEATH((heapSetAllocator(nullptr), heapSetAllocator(&empty), heapFree(heapRealloc(nullptr, 5))),
               "FATAL ERROR: Failed to malloc\\(\\) 5 bytes.");
  // Rounding this size up would wrap around to 0, so it must be refused first, and the message
  // names the size as asked for.
  EXPECT_DEATH(heapFree(heapRealloc(heapMalloc(1), SIZE_MAX - 2)), "Failed to realloc\\(\\) 18446744073709551613");
  EXPECT_DEATH(heapFree(heapMallocZeroed(SIZE_MAX / 2, 4)), "Failed to malloc");
}

// Within a failure scope a request that cannot be met throws, with the text that would have been fatal, to the
// innermost catch; the heap then serves again. Another thread, and a fatal scope inside, keep the fatal exit.
TEST(HeapDeathTest, AFailureScopeTurnsExhaustionIntoAnExceptionOnItsThreadAlone) {
  test::CountingHeap heap;
  heap.refuseBeyond(1000);
  {
    const HeapFailureScope outer;
    bool innerCaught = false;
    void* const small = heapMalloc(8);
    try {
      const HeapFailureScope inner;
      // 508 bytes are now live, within the limit of 1000. The unwinding from the failed resize
      // frees these 500 again.
      const Vector<char> fits(500);
      try {
        heapFree(heapMalloc(2000));
      } catch (const HeapExhaustedError& error) {
        innerCaught = true;
        EXPECT_EQ(error.size(), 2000u);
        EXPECT_STREQ(error.what(), "Failed to malloc() 2000 bytes.");
      }
      (void)heapRealloc(small, 4000);
      ADD_FAILURE() << "the resize was met";
    } catch (const std::bad_alloc& error) {
      EXPECT_STREQ(error.what(), "Failed to realloc() 4000 bytes.");
    }
    EXPECT_TRUE(innerCaught);
    heapFree(small);  // A resize that failed leaves the block as it was.
    EXPECT_THROW(heapFree(heapMallocZeroed(SIZE_MAX / 2, 4)), HeapExhaustedError);
    // Leaving the inner scope by an exception must not switch off the outer one.
    EXPECT_TRUE(HeapFailureScope::active());
    bool elsewhere = true;
    std::thread([&] { elsewhere = HeapFailureScope::active(); }).join();
    EXPECT_FALSE(elsewhere);
    // The temporary fatal scope lives until the end of the full expression, so it covers the
    // allocation after the comma.
    EXPECT_DEATH((void)(HeapFatalScope(), heapMalloc(2000)), "FATAL ERROR: Failed to malloc\\(\\) 2000 bytes.");
    {
      const HeapFatalScope fatal;
      EXPECT_FALSE(HeapFailureScope::active());
    }
    EXPECT_TRUE(HeapFailureScope::active());
  }
  EXPECT_FALSE(HeapFailureScope::active());
  // The 2000 and the 4000 bytes were refused by the table. The wrapping request fails before it
  // gets there, and the fatal one happened in a child process.
  EXPECT_EQ(heap.refusals(), 2u);
  heap.refuseBeyond(std::nullopt);
  heapFree(heapMalloc(2000));
}

[[gnu::format(printf, 1, 0)]] void printingHook(const char* format, va_list arguments) {
  // This uses up the argument list it was given, so the fatal message that follows must be
  // formatted from a list of its own.
  std::vfprintf(stderr, format, arguments);
}

TEST(HeapDeathTest, TheFatalHookDoesNotUseUpTheArguments) {
  EXPECT_DEATH((GS_SetFatalHook(printingHook), GS_Fatal("%s %d;", "lost", 7)), "lost 7;FATAL ERROR: lost 7;");
}

}  // namespace
}  // namespace vrn
