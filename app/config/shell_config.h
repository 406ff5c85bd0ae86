// The start-up context in the form the window shell is built from.
#pragma once

#include "app/config/app_context.h"
#include "app/shell/shell.h"

namespace pellan {

// The shell keeps what it needs: the lookups it is given hold their own copies.
shell::ShellConfig shell_config(const AppContext& context);

shell::WindowDesc window_desc(const WindowConfig& window);

}  // namespace pellan
