// The Windows profile API as ProfileFunctions: the reference that the conformance table and
// the benchmarks compare our store with. Tests and benchmarks link it; the product does not.
#pragma once

#include "store/profile_test_helper.h"

namespace store {

// GetPrivateProfileStringA with a 10,240-byte buffer, and WritePrivateProfileStringA.
const ProfileFunctions& PlatformProfileApi();

}  // namespace store
