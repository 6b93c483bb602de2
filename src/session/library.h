// What the library says about itself.
#pragma once

#include "core/base/memory.h"

namespace vrn {

enum class WithNotices : bool { No, Yes };

// Versions and abilities, a line for each, and perhaps the open-source notices. There is no newline at the end.
String libraryInfoText(WithNotices withNotices);

// The notices of the registered element types: project, licence and address, a line for each.
String sessionOssComponents();

}  // namespace vrn
