// Task models: loading a tree of elements from a stream, and saving it. All of these follow the entry rule.
#pragma once

#include "core/stream/byte_stream.h"
#include "dataflow/element/instance.h"

namespace vrn {

// Loads a model into a bin, and sends it LoadComplete. What was written before a failure stays. Bytes that are no
// model answer Failed or UnknownObjectType.
DataFlowRC dataFlowLoad(Element& bin, RcPtr<ByteStream> model);

// Creates the element that a model describes, in a bin or as a root. A null name takes the one it was saved under.
DataFlowRC dataFlowNewFromStream(Element* parent, RcPtr<ByteStream> model, const char* name, RcPtr<Element>& element);

enum class SaveForm : uint32_t {
  Model,            // The config settings, after the events Optimize and Save, with identical objects stored once.
  Plain,            // The config settings as they are.
  Layout,           // A graphviz picture of the elements and connections.
  Structure,        // Only the "config" of bins.
  Runtime,          // Runtime objects and merge settings: what the model has learnt.
  Settings,         // The config settings without the "config" of bins.
  InProcess,        // Like Plain, with objects by address: to be loaded once, while the saved tree is unchanged.
  Filtered,         // Those of Settings whose store keys start with a word of the root's "setting:filter".
  Source,           // C source of a compiled-in model.
  CustomInitSource  // C source that registers only the element types in the root's "model:ids".
};

inline constexpr const char* kSettingFilterSetting = "setting:filter";
inline constexpr const char* kTagIdentifierSetting = "tag-identifier";  // The C name of a compiled-in model,
inline constexpr const char* kDefaultTagIdentifier = "vrnmodel";        // and that of one without this setting.

// That name, which is the root's whichever element is saved. Failed if C would not take it.
DataFlowRC sourceIdentifier(Element& element, String& identifier);

// Opens the stream if need be, and leaves it open.
DataFlowRC dataFlowSave(Element& element, SaveForm form, RcPtr<ByteStream> stream);

}  // namespace vrn
