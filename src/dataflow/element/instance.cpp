#include "dataflow/element/instance.h"

#include "core/util/text.h"
#include "dataflow/bin/bin.h"
#include "dataflow/bin/run.h"
#include "dataflow/element/error.h"
#include "dataflow/element/info.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/object_store.h"
#include "dataflow/settings/store.h"

namespace vrn {
namespace {

constexpr DataFlowPortEntry kNamelessPort{};

// One shared "config" can fill any number of bins, so a small file could otherwise exhaust the heap.
constexpr int kMaxElementsInTree = 1 << 14;

// Types that smaller editions of the library leave out.
constexpr std::string_view kSpeechToTextTypes[] = {"config-stream",   "decoder-ctc-beam", "feature-stt",
                                                   "spotfilter-bert", "spotfilter-crfpp", "spotfilter-fasttext",
                                                   "transform-onnx"};
constexpr std::string_view kLargeVocabularyTypes[] = {"config-zarn",           "decoder-ctc-greedy", "decoder-zarn",
                                                      "featfiltervad-context", "island-textnorm",    "spotfilter-nlu",
                                                      "spotfilter-textnorm"};

const char* libraryThatHas(std::string_view typeName) {
  if (std::ranges::count(kSpeechToTextTypes, typeName)) return "an Orrivox SDK library with Speech-To-Text support.";
  if (std::ranges::count(kLargeVocabularyTypes, typeName)) return "an Orrivox SDK library.";
  return "an updated library.";
}

bool isNameCharacter(char c) { return isLetter(c) || isDigit(c) || c == '-'; }

Vector<DataFlowPort> portsOf(std::span<const DataFlowPortEntry> entries) {
  Vector<DataFlowPort> ports;
  for (const DataFlowPortEntry& entry : entries) ports.push_back({.entry = &entry});
  if (ports.empty()) ports.push_back({.entry = &kNamelessPort});
  return ports;
}

void becomeRoot(Element& element) {
  element.parent = nullptr;
  element.slot = 0;
  element.tree = makeRc<DataFlowTree>(element);
  element.relativeNameOffset = element.fullName.size();
  element.detail = makeOwned<DetailText>();
}

void leaveTree(Element& element) {
  if (element.watches) element.runBeforeLeaving();
  if (element.asBin()) dropElements(binOf(element));
  dataFlowUnwatchAll(element);
  dataFlowSetRC(element, DataFlowRC::Ok);
}

// An application asks for the types of a model to be recorded by giving the root's "model:ids" any value.
void recordModelId(Element& element) {
  const TreeLock lock(*element.tree);
  const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(dataFlowGetRoot(element), kModelIdsSetting);
  if (!setting || !setting->holdsSomething()) return;
  RcPtr<KvStore> ids = rcCast<KvStore>(setting->value.reference.get());
  if (!ids) {
    ids = kvStoreNew();
    storePut(*ids, kBinTypeName, nullptr);
    setting->value.reference = ids;
  }
  storePut(*ids, element.type->name, nullptr);
}

DataFlowRC setUp(Element& element) {
  VRN_TRY(createSettings(element));
  if (const DataFlowRC rc = dataFlowSetRC(element, takeStatus(element, element.runCreate())); failed(rc)) {
    dataFlowGetErrorText(element);
    return rc;
  }
  VRN_TRY(dataFlowWatchElement(element));
  if (!element.parent) VRN_TRY(ensureSettingRecord(element, kModelIdsSetting, Key::MetaString));
  recordModelId(element);
  return DataFlowRC::Ok;
}

DataFlowRC newChild(Element& parent, std::string_view typeName, std::string_view name, RcPtr<Element>& element) {
  VRN_TRY(checkElementName(&parent, name));
  VRN_TRY(requireBin(parent));
  if (binOf(parent).childrenByName.contains(name)) {
    return failWith(parent, DataFlowRC::NameNotUnique, "Duplicate name \"%.*s\" in \"%s\".", VRN_TEXT_ARGS(name),
                    parent.fullName.c_str());
  }
  RcPtr<Element> child;
  VRN_TRY(constructElement(&parent, typeName, name, child));
  VRN_TRY(dataFlowBinAddElement(parent, child));
  element = std::move(child);
  return DataFlowRC::Ok;
}

}  // namespace

void Element::place(RcPtr<const DataFlowElement> elementType, Element* parentBin, std::string_view name) {
  type = std::move(elementType);
  isBin_ = type->elementClass->index == ElementClass::Bin;
  parent = parentBin;
  watches = makeOwned<SettingWatches>(*this);
  if (parent) {
    tree = parent->tree;
    fullName = dataFlowJoinKey(parent->fullName, name);
    shortNameOffset = parent->fullName.size() + 1;
    relativeNameOffset = tree->root.fullName.size() + 1;
  } else {
    fullName = name;
    becomeRoot(*this);
  }
  if (!isBin()) {
    inputs = portsOf(type->elementClass->inputs);
    outputs = portsOf(type->elementClass->outputs);
  }
}

void Element::rcDestroy(Element* element) {
  if (element->asBin() && !element->parent) dataFlowFinishPush(*element);
  leaveTree(*element);
  std::destroy_at(element);
}

Element::Element() = default;

Element::~Element() {
  // The type's members may have used the element once more as they went. A bin has dropped its elements by now.
  dataFlowUnwatchAll(*this);
  dataFlowSetRC(*this, DataFlowRC::Ok);
}

void detachElement(Element& element) {
  leaveTree(element);
  if (!rcIsShared(&element)) return;

  // A bin is uninitialised once its elements are gone, and takes that count with it.
  if (element.asBin()) --element.tree->uninitialisedBins;
  becomeRoot(element);
  if (element.asBin()) ++element.tree->uninitialisedBins;
}

DataFlowRC checkElementName(Element* reporter, std::string_view name) {
  if (!name.empty() && std::ranges::all_of(name, isNameCharacter)) return DataFlowRC::Ok;
  if (!reporter) return DataFlowRC::InvalidArgument;
  if (name.empty()) return failWith(*reporter, DataFlowRC::InvalidArgument, "Element name is an empty string.");
  return failWith(*reporter, DataFlowRC::InvalidArgument,
                  "Invalid element name \"%.*s\". Should only contain characters [a-zA-Z0-9-]", VRN_TEXT_ARGS(name));
}

DataFlowRC constructElement(Element* parent, std::string_view typeName, std::string_view name,
                            RcPtr<Element>& element) {
  RcPtr<const DataFlowElement> type = findType(typeName);
  if (!type) {
    if (!parent) return DataFlowRC::UnknownElement;
    return failWith(*parent, DataFlowRC::UnknownElement, "Unknown element \"%.*s\", model requires %s",
                    VRN_TEXT_ARGS(typeName), libraryThatHas(typeName));
  }
  if (parent && std::cmp_greater(rcRefCount(parent->tree.get()), kMaxElementsInTree)) {  // Each holds a reference.
    return failWith(*parent, DataFlowRC::NoMemory, "Cannot hold more than %i elements.", kMaxElementsInTree);
  }
  RcPtr<Element> created = type->make(type->context.get());
  created->place(std::move(type), parent, name);
  VRN_TRY(setUp(*created));
  element = std::move(created);
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowNew(Element* parent, std::string_view typeName, std::string_view name, RcPtr<Element>& element) {
  if (parent) return guarded(*parent, [&] { return newChild(*parent, typeName, name, element); });
  VRN_TRY(checkElementName(nullptr, name));
  return constructElement(nullptr, typeName, name, element);
}

DataFlowRC dataFlowFindElement(Element& element, SettingName name, Element*& found) {
  return guarded(element, [&] {
    if (name.isNull()) {
      found = element.parent;
      return DataFlowRC::Ok;
    }
    StoreKey path;
    if (!failed(dataFlowResolveSettingName(element, name.text(), path))) {
      return dataFlowFindChild(dataFlowGetRoot(element), path.view(), &found);
    }
    return failWith(element, DataFlowRC::NotInBin, "Element \"%.*s\" not found.", VRN_TEXT_ARGS(name.text()));
  });
}

// These two do not hold the tree-wide lock, because an element may wait in them for a thread of its own.

DataFlowRC dataFlowInit(Element& element) {
  VRN_TRY(dataFlowEnter(element));
  const TreeBusy busy(*element.tree);
  VRN_TRY(dataFlowSetRC(element, takeStatus(element, element.runInit())));
  return dataFlowSetRC(element, takeStatus(element, element.runEvent(DataFlowEvent::InitComplete)));
}

DataFlowRC dataFlowSendEvent(Element& element, DataFlowEvent event) {
  VRN_TRY(dataFlowEnter(element));
  return dataFlowSetRC(element, takeStatus(element, element.runEvent(event)));
}

}  // namespace vrn
