// The program's wiring of its update part: nothing in place of the build's endpoint, key
// and certificate store and the running program's own file, so there is no way to replace
// any of them. Test programs link test/test_wiring.cpp in its place.
#include "app/src/updates/update_wiring.h"

namespace pellan {

std::shared_ptr<const UpdateSetup> registered_update_setup(shell::AppHandle&) { return nullptr; }

std::shared_ptr<const InstallSteps> registered_install_steps(shell::AppHandle&) { return nullptr; }

}  // namespace pellan
