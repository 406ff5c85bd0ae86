// The start-up context the window shell is built from, and the thread with a large
// stack on which start-up builds it.
#pragma once

#include <string>

#include "app/config/app_config.h"
#include "app/config/page_assets.h"
#include "app/config/page_permissions.h"
#include "engine/result.h"

namespace pellan {

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    PagePermissions permissions;
    PageAssets assets;  // held for the program's whole life
    std::span<const IconImage> window_icon;
};

AppContext build_app_context(PageAssets assets);

// The body of the context thread: builds the context and does nothing else.
AppContext context_thread_main(PageAssets assets);

// Runs `context_thread_main` on a thread with an 8 MiB stack and waits for it. Fails with
// "unable to create thread with 8MiB stack: {the system's reason}", or with the message
// the thread ended with.
Result<AppContext, std::string> build_app_context_on_thread(PageAssets assets);

}  // namespace pellan
