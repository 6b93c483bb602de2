// Shares independent pieces of work among threads.
#pragma once

#include <atomic>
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

}  // namespace vrn::examples
