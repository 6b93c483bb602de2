// Shares independent pieces of work among threads, and shows how many of them are done.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <vector>

namespace vrn::examples {

// Calls `work` with 0 to count - 1. An exception ends the handing out, and is passed on.
inline void forEachInParallel(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next = 0;
  const auto takePieces = [&] {
    try {
      for (size_t piece = next++; piece < count; piece = next++) work(piece);
    } catch (...) {
      next = count;
      throw;
    }
  };
  std::vector<std::future<void>> workers(threads);
  for (std::future<void>& worker : workers) worker = std::async(std::launch::async, takePieces);
  for (std::future<void>& worker : workers) worker.get();
}

// How many of so many pieces are done, as "What: N of TOTAL units" on a line that is rewritten in place.
class Progress {
 public:
  // Shows the count each time it passes a multiple of `every`.
  Progress(const char* what, size_t total, const char* units, size_t every)
      : what_(what), units_(units), total_(total), every_(every) {}

  // From any thread.
  void add(size_t pieces = 1) {
    const size_t done = done_ += pieces;
    if (done < total_ && done / every_ != (done - pieces) / every_) show(done);
  }

  // Once the threads have finished, so that no line of theirs comes after it: the whole count, and the end of the line.
  void finish() const {
    if (total_ == 0) return;
    show(total_);
    std::puts("");
    std::fflush(stdout);
  }

 private:
  void show(size_t done) const {
    std::printf("\r%s: %zu of %zu %s", what_, done, total_, units_);
    std::fflush(stdout);
  }

  const char *what_, *units_;
  size_t total_, every_;
  std::atomic<size_t> done_ = 0;
};

}  // namespace vrn::examples
