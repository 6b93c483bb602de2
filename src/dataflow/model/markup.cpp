/*
 * Collects text for generated C source in one markup object, kept as a setting of the root. Each
 * function takes the tree lock first, so that finding or making that object and changing it are
 * one step, and then adds to what earlier calls left there.
 */
#include "dataflow/model/markup.h"

#include "core/container/c_markup.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/store.h"

namespace vrn {
namespace {

// Compilers other than these get an empty macro, so marked arrays still compile there but without
// the alignment.
constexpr std::string_view kAlignedMacro =
    "#ifndef VRN_ALIGNED\n"
    "#  if defined(__clang__) || defined(__GNUC__)\n"
    "#    define VRN_ALIGNED(on) __attribute__((aligned(on)))\n"
    "#  else\n"
    "#    define VRN_ALIGNED(on)\n"
    "#  endif\n"
    "#endif\n\n";

// The root's notes, which are made at first use.
DataFlowRC dataFlowGetMarkup(Element& element, RcPtr<CntrSrcMarkup>& markup) {
  Element& root = dataFlowGetRoot(element);
  if (const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(root, kSourceMarkupSetting)) {
    markup = rcCast<CntrSrcMarkup>(setting->value.reference.get());
    if (markup) return DataFlowRC::Ok;
    // A value of another kind is reported, not overwritten. A setting that holds nothing falls
    // through and gets new markup.
    if (setting->holdsSomething()) return DataFlowRC::WrongSettingType;
  }
  markup = Cntr_SrcMarkupNew();
  VRN_TRY(dataFlowEnsureSetting(root, kSourceMarkupSetting, Key::MetaString));
  return dataFlowSetRef(root, kSourceMarkupSetting, markup);
}

}  // namespace

DataFlowRC dataFlowAppendMarkup(Element& element, std::string_view text) {
  const TreeLock lock(*element.tree);
  RcPtr<CntrSrcMarkup> markup;
  VRN_TRY(dataFlowGetMarkup(element, markup));
  Cntr_SrcMarkupAppend(*markup, String(text).c_str());
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowSetObjectMarkup(Element& element, const void* address, std::string_view text) {
  const TreeLock lock(*element.tree);
  RcPtr<CntrSrcMarkup> markup;
  VRN_TRY(dataFlowGetMarkup(element, markup));
  Cntr_SrcMarkupSet(*markup, address, text);
  return DataFlowRC::Ok;
}

DataFlowRC defineAlignedMacro(Element& element) {
  const TreeLock lock(*element.tree);
  RcPtr<CntrSrcMarkup> markup;
  VRN_TRY(dataFlowGetMarkup(element, markup));
  // The whole text is searched for, so a second call finds it and adds nothing.
  if (markup->text.find(kAlignedMacro) == String::npos) markup->text += kAlignedMacro;
  return DataFlowRC::Ok;
}

}  // namespace vrn
