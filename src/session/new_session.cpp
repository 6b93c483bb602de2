// This is alone in its object file because it links every element type. A program that calls vrnNewSubset does not.
#include "session/builtin_elements.h"
#include "vrn.h"

VrnRC vrnNew(VrnSession* session, const char* version) {
  if (vrn::dataFlowRegisterAll() != 0) return VRN_RC_ELEMENT_INIT_FAILED;
  return vrnCreateSession(session, version, 0);
}
