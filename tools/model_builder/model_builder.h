// Authors task models, for tests and examples. A model reads as a list of channels, elements, connections and maps:
//
//   ModelBuilder model("feature");
//   model.input("audio-pcm").output("feature");
//   model.add("fbank", "feature-fbank", {{"config", constants}, {"use-agc", 0}});
//   model.chain({"audio-pcm", "fbank", "feature"});
//   model.map("sample-count", Key::ResultDouble, "fbank.sample-count");
//   model.save("fbank.task");
//
// The element types must have been registered. Add elements upstream first, and touch no runtime setting before the
// graph is complete. Whatever the engine refuses is thrown as a ModelError.
#pragma once

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "dataflow/dataflow.h"

namespace vrn {

struct ModelError : std::runtime_error {
  ModelError(DataFlowRC code, const char* text) : std::runtime_error(text), rc(code) {}
  DataFlowRC rc;
};

class BinBuilder {
 public:
  // A whole number also serves a double setting.
  using Value = std::variant<int, double, std::string, RcPtr<CntrObj>>;
  using Settings = std::vector<std::pair<std::string, Value>>;

  explicit BinBuilder(RcPtr<Element> bin) : bin_(std::move(bin)) {}

  BinBuilder& input(const std::string& channel, const std::string& description = "input");
  BinBuilder& output(const std::string& channel, const std::string& description = "output");

  BinBuilder& add(const std::string& name, const std::string& type, const Settings& settings = {});
  BinBuilder addBin(const std::string& name, const Settings& settings = {});

  // A setting by its name relative to this bin.
  BinBuilder& set(const std::string& name, const Value& value);

  // An end is "element.port", "element" for its first port on that side, or else a channel of this bin.
  BinBuilder& connect(const std::string& from, const std::string& to);
  BinBuilder& chain(const std::vector<std::string>& ends);

  // Offers a setting of an element under a name of this bin. Mapping a name again adds a target.
  BinBuilder& map(const std::string& name, Key kind, const std::string& target);

  // Maps settings of an element under their own names, each as the generic kind of its category and type.
  BinBuilder& expose(const std::string& element, const std::vector<std::string>& names);

  // A text of the model's header, as "task-name".
  BinBuilder& header(const std::string& name, const std::string& text);

  Element& flow() const { return *bin_; }
  Element& element(const std::string& name) const;

  // Throws for any code but Ok, with the tree's detail text, and leaves the tree usable.
  void check(DataFlowRC rc) const;

 private:
  struct End {
    Element& element;
    std::string port;
  };
  End findEnd(const std::string& name, Direction side) const;

  RcPtr<Element> bin_;
};

class ModelBuilder : public BinBuilder {
 public:
  explicit ModelBuilder(const std::string& taskType, const std::string& taskVersion = "1.0.0");

  // The task-model file.
  std::string bytes() const;
  // Whole or not at all: a file that was there stays as it was when the write fails.
  void save(const std::string& path) const;
};

}  // namespace vrn
