// The wiring of test programs, linked in place of the program's: the update setup and the
// install steps a test registered with the shell (`app.manage`), if any.
#include "app/src/updates/install.h"
#include "app/src/updates/update_check.h"
#include "app/src/updates/update_wiring.h"

namespace pellan {
namespace test_hooks {

std::shared_ptr<const UpdateSetup> registered_update_setup(shell::AppHandle& app) { return app.state<UpdateSetup>(); }

std::shared_ptr<const InstallSteps> registered_install_steps(shell::AppHandle& app) {
    return app.state<InstallSteps>();
}

}  // namespace test_hooks

std::shared_ptr<const UpdateSetup> registered_update_setup(shell::AppHandle& app) {
    return test_hooks::registered_update_setup(app);
}

std::shared_ptr<const InstallSteps> registered_install_steps(shell::AppHandle& app) {
    return test_hooks::registered_install_steps(app);
}

}  // namespace pellan
