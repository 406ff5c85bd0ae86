// What a test program may put in place of the update part's own setup (endpoint, key,
// clocks) and install steps. The program's wiring (program_wiring.cpp) has nothing to put
// there; the test wiring (test/test_wiring.cpp), linked into test programs alone, hands
// over what a test registered with the shell. Both depend on nothing of the update part's
// code, so every link of it finds them after it.
#pragma once

#include <memory>

#include "app/shell/shell.h"

namespace pellan {

struct UpdateSetup;
struct InstallSteps;

std::shared_ptr<const UpdateSetup> registered_update_setup(shell::AppHandle& app);
std::shared_ptr<const InstallSteps> registered_install_steps(shell::AppHandle& app);

}  // namespace pellan
