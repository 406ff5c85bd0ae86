// The GTK 3 and WebKitGTK backend of the shell. Only its .cpp files know GTK.
#pragma once

#include <memory>

#include "app/shell/shell.h"

namespace pellan::shell {

// Claims the single instance, then opens the display and sets up the web context. A
// second start hands its arguments over and gets an app whose run() returns 0 at once.
Outcome<std::unique_ptr<App>> build_gtk_app(AppBuilder builder, ShellConfig config, int argc, char** argv);

}  // namespace pellan::shell
