// The graphs that make_graphs.py writes during the build.
#pragma once

#include "core/container/keyed_values.h"
#include "support/paths.h"

namespace vrn::test {

// The object's own key stays "model" even where a caller files it under another name, as the BERT
// filter does with "config".
inline RcPtr<CntrObj> graphOfBytes(const std::string& bytes) {
  return makeKeyedStream("model", {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// Takes the bare name: "bert" reads tests/graphs/bert.onnx under the build directory.
inline std::string graphBytes(const std::string& name) { return readFile(buildPath("tests/graphs/" + name + ".onnx")); }

inline RcPtr<CntrObj> graph(const std::string& name) { return graphOfBytes(graphBytes(name)); }

}  // namespace vrn::test
