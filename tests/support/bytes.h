// Numbers as the bytes that a stream or a file carries, and back.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace vrn::test {

template <typename T, typename Allocator>
std::string bytesOf(const std::vector<T, Allocator>& values) {
  return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)};
}

template <typename T>
std::vector<T> valuesIn(const std::string& bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  std::copy_n(bytes.data(), values.size() * sizeof(T), reinterpret_cast<char*>(values.data()));
  return values;
}

}  // namespace vrn::test
