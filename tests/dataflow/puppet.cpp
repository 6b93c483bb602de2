/*
 * Supplies a scripted element, Puppet, and a fixture, TreeTest, for tests that work on element
 * trees. Puppet's methods pass to the free functions here, which keep counts and a log of writes
 * and run the hooks a test has set. TreeTest registers the type, makes the root and offers short
 * ways to add and connect elements. Both sides rely on the same port names: chan:0 is the input
 * and chan:1 the output.
 */
#include "puppet.h"

namespace vrn::test {
namespace {

DataFlowRC declare(Element& element, Direction direction, const char* name, const PortShape& shape) {
  VRN_TRY(dataFlowDeclarePort(element, direction, name, shape.size, shape.minCount, shape.maxCount));
  return dataFlowSetPortFlags(element, direction, name, shape.flags);
}

// A test gets a failed creation just by naming the element "stillborn".
DataFlowRC create(Element& element) {
  return std::string_view(element.shortName()) == "stillborn" ? DataFlowRC::InitFailed : DataFlowRC::Ok;
}

DataFlowRC init(Element& element) {
  Puppet& state = puppet(element);
  // Counted before the hook, so a failed init counts too. The hook runs ahead of the declarations
  // and can still change state.in and state.out.
  ++state.initCalls;
  if (state.onInit) VRN_TRY(state.onInit(element));
  VRN_TRY(declare(element, Direction::In, "chan:0", state.in));
  return declare(element, Direction::Out, "chan:1", state.out);
}

DataFlowRC push(Element& element, PortSpan inputs, PortSpan) {
  inputs[0].moved = inputs[0].available;
  return puppet(element).onPush ? puppet(element).onPush(element) : DataFlowRC::Ok;
}

DataFlowRC answer(Puppet& state, DataFlowSetting& setting) {
  ++state.reads;
  switch (setting.key->index) {
    case Key::Snr:
      setting.value.real = state.threshold;
      return state.threshold > 0 ? DataFlowRC::Ok : DataFlowRC::NoValue;
    case Key::Weight:
      // Twice what was written: 1.5 reads back as 3, which tells an answer given here from a
      // stored value.
      setting.value.real = 2 * state.weight;
      break;
    case Key::Fst:
      setting.value.reference = state.fst;
      break;
    case Key::WordIterator:
      setting.value.reference = state.iterator;
      break;
    default:
      return DataFlowRC::SettingNotFound;
  }
  return DataFlowRC::Ok;
}

DataFlowRC takeSetting(Element& element, const char* name, DataFlowSetting& setting) {
  Puppet& state = puppet(element);
  if (setting.readRequest) return answer(state, setting);
  const Key key = setting.key->index;
  if (key == Key::Threshold) {
    // Refused before anything is stored or logged, so the old threshold stays.
    if (setting.value.real < 0) return failWith(element, DataFlowRC::OutOfRange, "%s is negative.", name);
    state.threshold = setting.value.real;
  }
  if (key == Key::Weight) state.weight = setting.value.real;
  if (key == Key::Fst) state.fst = setting.value.reference;
  // Logged before the hook, so a write the hook refuses is listed as well.
  state.writes.emplace_back(name);
  return state.onWrite ? state.onWrite(element) : DataFlowRC::Ok;
}

constexpr const char* kConfigTypes[] = {"keyed/s16"};
constexpr SettingRow kSettings[] = {
    {Key::Config, kConfigTypes}, {Key::Threshold}, {Key::Label}, {Key::Fst}, {Key::Callback}, {Key::Snr},
    {Key::WordIterator},         {Key::Weight}};

}  // namespace

// The qualified name is needed, as plain create would find this method instead of the free
// function.
Status Puppet::create() { return vrn::test::create(*this); }
Status Puppet::init() { return vrn::test::init(*this); }
Status Puppet::push(PortSpan inputs, PortSpan outputs) { return vrn::test::push(*this, inputs, outputs); }
Status Puppet::onOtherSetting(const char* name, DataFlowSetting& setting) { return takeSetting(*this, name, setting); }

TreeTest::TreeTest() {
  // The registry starts empty, and both types go in before dataFlowNew looks one up by name.
  dataFlowRegistryFree();
  dataFlow_register_dataflowBin();
  registerElementType(ElementClass::ChannelCopy, "puppet", "test puppet", "registerPuppet", kSettings,
                      [](const void*) { return RcPtr<Element>(makeRc<Puppet>()); });
  EXPECT_OK(dataFlowNew(nullptr, kBinTypeName, "task", root_));
}

TreeTest::~TreeTest() {
  // The tree goes first, while its types are still registered.
  root_.reset();
  dataFlowRegistryFree();
}

Element& TreeTest::add(Element& bin, std::string_view name, std::string_view type) {
  RcPtr<Element> element;
  // Throws because a failure leaves no element to refer to. The returned reference is borrowed:
  // the local pointer ends here and the bin keeps the element alive.
  if (failed(dataFlowNew(&bin, type, name, element))) throw std::runtime_error(dataFlowGetErrorText(bin));
  return *element;
}

void TreeTest::connect(Element& bin, Element& source, Element& destination) {
  // The bin's own input feeds a child's input, so both ends are then chan:0; likewise chan:1 for
  // outputs.
  if (&source == &bin) dataFlowAddChannel(bin, Direction::In, "chan:0", "");
  if (&destination == &bin) dataFlowAddChannel(bin, Direction::Out, "chan:1", "");
  EXPECT_OK(dataFlowConnect(bin, source, &source == &bin ? "chan:0" : "chan:1", destination,
                            &destination == &bin ? "chan:1" : "chan:0"));
}

std::string TreeTest::takeError() {
  std::string text = dataFlowGetErrorText(*root_);
  dataFlowClearError(*root_);
  return text;
}

}  // namespace vrn::test
