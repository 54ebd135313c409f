// Off Windows there is no platform profile API: our store is the one implementation.
#include "profile_implementation.h"
#include "store/profile_test_helper.h"

namespace test_support {

std::vector<ProfileImplementation> ProfileImplementations() {
  return {ProfileImplementation::kOurs};
}

void UseProfileImplementation(ProfileImplementation) {
  store::SetProfileFunctionsForTesting(nullptr);
}

const char* ProfileImplementationName(ProfileImplementation) { return "OurStore"; }

}  // namespace test_support
