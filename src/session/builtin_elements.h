// The element types that the library brings. Whatever calls one of these links all the types of its list.
#pragma once

namespace vrn {

// Both stop at the first registration that fails, and return its code.
int dataFlowRegisterAll();
int dataFlowRegisterFeatureElements();  // Those that a feature pipeline is built of.

}  // namespace vrn
