// Task slots: bins of a model into which the application loads another task model.
//
// Texts of the root say what a slot takes. Each key is the slot's name followed by:
//
//   :task-map                      the bin that serves under this name
//   :task-type, :task-version      the type, and a requirement for the version; or else
//   :task-type-and-version-list    a list of both, as for vrnRequire
//   :task-chan-in:N, -out:N        the name of the Nth input or output channel
//   :task-key:N, :task-value:N     a setting of the loaded model, and its text
#pragma once

#include "session/session.h"

namespace vrn {

struct TaskSlot {
  RcPtr<Element> bin;
  String name;
  String type;  // These three are empty where the root does not ask.
  String version;
  String list;
};

// The name of the element that a key stands for, if it stands for one.
String sessionMapTaskSlot(Session& session, std::string_view key);

// Null, and no error, if there is none.
Element* sessionFindElement(Session& session, std::string_view name);

std::optional<TaskSlot> sessionFindTaskSlot(Session& session, const String& name);

// Loads the model, checks it, and gives it the settings of the bins around it. A model that fails a check stays loaded.
VrnRC sessionLoadTaskSlot(Session& session, const TaskSlot& slot, RcPtr<ByteStream> model);

}  // namespace vrn
