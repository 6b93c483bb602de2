/*
 * Builds a data-flow model in code: a root bin is created, elements are added, set and connected
 * by name, and the result is packed into bytes or a file. Most calls return the builder so that
 * they can be chained, and each works on the element tree at once. Failures of the library become
 * a ModelError through one check, so a chain stops at its first failing call and what was done
 * before stays. Names are looked up when used, so an element must be added before it is set,
 * connected or exposed.
 */
#include "model_builder/model_builder.h"

#include "core/base/arithmetic.h"
#include "core/stream/memory_streams.h"
#include "dataflow/model/model.h"
#include "replaced_file/replaced_file.h"

namespace vrn {
namespace {

// The bin type must be registered before an element of it can be made. There is no element yet to
// hold an error text, so the message comes from the code alone.
RcPtr<Element> newRoot() {
  RcPtr<Element> root;
  dataFlow_register_dataflowBin();
  const DataFlowRC rc = dataFlowNew(nullptr, kBinTypeName, "task", root);
  if (failed(rc)) throw ModelError(rc, dataFlowRCMessage(rc));
  return root;
}

// The generic kinds of a category are in the order of the value types.
Key genericKind(SettingCategory category, SettingType type) {
  switch (category) {
    case SettingCategory::Result:
      return keyAt(Key::ResultDouble, toInt(type));
    case SettingCategory::Runtime:
      return keyAt(Key::RuntimeDouble, toInt(type));
    case SettingCategory::Merge:
      return keyAt(Key::MergeDouble, toInt(type));
    // A category without generic kinds of its own is treated as configuration.
    default:
      return keyAt(Key::ConfigDouble, toInt(type));
  }
}

}  // namespace

// The code is set on the bin first so that the text covers it, and the text is copied before the
// error is cleared from the root. Clearing lets the builder be used again after the exception is
// caught.
void BinBuilder::check(DataFlowRC rc) const {
  if (!failed(rc)) return;
  dataFlowSetRC(*bin_, rc);
  const std::string text = dataFlowGetErrorText(*bin_);
  dataFlowClearError(dataFlowGetRoot(*bin_));
  throw ModelError(rc, text.c_str());
}

// The pointer is set once the check has passed, as a missing child throws.
Element& BinBuilder::element(const std::string& name) const {
  Element* found = nullptr;
  check(dataFlowFindChild(*bin_, name, &found));
  return *found;
}

BinBuilder& BinBuilder::input(const std::string& channel, const std::string& description) {
  check(dataFlowAddChannel(*bin_, Direction::In, channel.c_str(), description.c_str()));
  return *this;
}

BinBuilder& BinBuilder::output(const std::string& channel, const std::string& description) {
  check(dataFlowAddChannel(*bin_, Direction::Out, channel.c_str(), description.c_str()));
  return *this;
}

BinBuilder& BinBuilder::add(const std::string& name, const std::string& type, const Settings& settings) {
  RcPtr<Element> added;
  check(dataFlowNew(bin_.get(), type, name, added));
  // Settings go through the bin as "element.key", so the element must be in it already. If one
  // fails, the element stays, with the settings made before.
  for (const auto& [key, value] : settings) set(std::string(name).append(".").append(key), value);
  return *this;
}

// Returns a builder for the new inner bin and not this one, so calls chained after it work inside
// that bin.
BinBuilder BinBuilder::addBin(const std::string& name, const Settings& settings) {
  return BinBuilder(&add(name, kBinTypeName, settings).element(name));
}

// The setting's type is looked up first, so an unknown name throws before anything is written. It
// also lets a whole number serve a Double setting: 2 is stored as 2.0. No other conversion is made
// here.
BinBuilder& BinBuilder::set(const std::string& name, const Value& value) {
  const char* key = name.c_str();
  SettingType type{};
  check(dataFlowGetSettingType(*bin_, key, nullptr, &type));
  if (const auto* whole = std::get_if<int>(&value)) {
    check(type == SettingType::Double ? dataFlowSetDouble(*bin_, key, *whole) : dataFlowSetInt(*bin_, key, *whole));
  } else if (const auto* real = std::get_if<double>(&value)) {
    check(dataFlowSetDouble(*bin_, key, *real));
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    check(dataFlowSetString(*bin_, key, text->c_str()));
  } else {
    check(dataFlowSetObject(*bin_, key, std::get<RcPtr<CntrObj>>(value)));
  }
  return *this;
}

// "a.b" means port b of element a, split at the first point. A name without a point is a child if
// there is one, and its first port on that side is taken; otherwise it is a channel of this bin. A
// child therefore hides a channel of the same name.
BinBuilder::End BinBuilder::findEnd(const std::string& name, Direction side) const {
  if (const size_t point = name.find('.'); point != std::string::npos) {
    return {element(name.substr(0, point)), name.substr(point + 1)};
  }
  // Not passed to check, since a missing child is an ordinary answer here.
  if (failed(dataFlowFindChild(*bin_, name, nullptr))) return {*bin_, name};
  Element& child = element(name);
  const auto& ports = child.ports(side);
  return {child, ports.empty() || !ports[0].name() ? "" : ports[0].name()};
}

BinBuilder& BinBuilder::connect(const std::string& from, const std::string& to) {
  const End source = findEnd(from, Direction::Out);
  const End destination = findEnd(to, Direction::In);
  check(dataFlowConnect(*bin_, source.element, source.port, destination.element, destination.port));
  return *this;
}

BinBuilder& BinBuilder::chain(const std::vector<std::string>& ends) {
  // {"a", "b", "c"} connects a to b and b to c; fewer than two ends connect nothing.
  for (size_t i = 1; i < ends.size(); ++i) connect(ends[i - 1], ends[i]);
  return *this;
}

BinBuilder& BinBuilder::map(const std::string& name, Key kind, const std::string& target) {
  check(dataFlowMapSetting(*bin_, name.c_str(), kind, target.c_str()));
  return *this;
}

// Each setting gets the same name on the bin as on the element, so exposing "rate" of "reader"
// maps "rate" to "reader.rate". Its category and type are read from the element to choose the
// kind.
BinBuilder& BinBuilder::expose(const std::string& element, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string target = std::string(element).append(".").append(name);
    SettingCategory category{};
    SettingType type{};
    check(dataFlowGetSettingType(*bin_, target.c_str(), &category, &type));
    map(name, genericKind(category, type), target);
  }
  return *this;
}

BinBuilder& BinBuilder::header(const std::string& name, const std::string& text) {
  // The name must be mapped before it is set, because set looks up its type. There is no target,
  // as the text belongs to no inner element.
  check(dataFlowMapSetting(*bin_, name.c_str(), Key::HeaderInfo, nullptr));
  return set(name, text);
}

ModelBuilder::ModelBuilder(const std::string& taskType, const std::string& taskVersion) : BinBuilder(newRoot()) {
  header("task-type", taskType).header("task-version", taskVersion);
}

std::string ModelBuilder::bytes() const {
  constexpr size_t kInitialSize = 1 << 16;
  const RcPtr<ByteStream> queue = streamFromCircularBuffer(kInitialSize, kMaxPackedSize);
  check(dataFlowSave(flow(), SaveForm::Model, queue));
  // The queue counts what was written, so the string gets the exact size before the bytes are read
  // back.
  std::string file(queue->bytesWritten, '\0');
  streamRead(*queue, file.data(), 1, file.size());
  return file;
}

void ModelBuilder::save(const std::string& path) const {
  // Packing comes before the file is touched, so a model that cannot be packed leaves an existing
  // file as it was.
  const std::string model = bytes();
  try {
    replaceFile(path, model);
  } catch (const std::runtime_error& error) {
    throw ModelError(DataFlowRC::Failed, error.what());  // It names the file and says why.
  }
}

}  // namespace vrn
