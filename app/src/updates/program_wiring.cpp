// The program's wiring of its update part: the build's endpoint, key and certificate store
// and the running program's own file, with no way to replace any of them. Test programs
// link test/test_wiring.cpp in its place.
#include "app/src/updates/install.h"
#include "app/src/updates/update_check.h"

namespace pellan {

std::shared_ptr<const UpdateSetup> update_setup(shell::AppHandle&) { return shared_program_update_setup(); }

InstallSteps install_steps(shell::AppHandle&) { return program_install_steps(); }

}  // namespace pellan
