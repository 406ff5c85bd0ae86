// Hands the configuration, the embedded pages and the permission check to the shell.
#include "app/config/shell_config.h"

#include <memory>

namespace pellan {

shell::WindowDesc window_desc(const WindowConfig& window) {
    // The shell's defaults already are the configured maximum size (none), position (none),
    // closable, focusable, not fullscreen, not maximized and the macOS-only keys.
    shell::WindowDesc desc;
    desc.label = window.label;
    desc.page = window.url;
    desc.title = window.title;
    desc.width = window.width;
    desc.height = window.height;
    desc.min_width = window.min_width;
    desc.min_height = window.min_height;
    desc.resizable = window.resizable;
    desc.minimizable = window.minimizable;
    desc.maximizable = window.maximizable;
    desc.visible = window.visible;
    desc.transparent = window.transparent;
    desc.decorations = window.decorations;
    desc.always_on_top = window.always_on_top;
    desc.focus = window.focus;
    desc.all_workspaces = window.visible_on_all_workspaces;
    desc.skip_taskbar = window.skip_taskbar;
    desc.shadow = window.shadow;
    desc.center = window.center;
    if (window.theme) desc.theme = *window.theme == FrameTheme::dark ? shell::Theme::dark : shell::Theme::light;
    desc.create = window.create;
    desc.title_from_page = window.title_from_page;
    return desc;
}

shell::ShellConfig shell_config(const AppContext& context) {
    const AppConfig& config = context.config;
    shell::ShellConfig out;
    out.product_name = config.identity.product_name;
    out.version = config.identity.version;
    out.identifier = config.identity.identifier;
    for (const auto& window : config.windows) out.windows.push_back(window_desc(window));
    out.content_security_policy = config.page_policy().header();

    const PageAssets assets = context.assets;
    out.page_script_hashes = [assets](std::string_view page_key) {
        std::vector<std::string> sources;
        for (const auto& hash : assets.page_policy_hashes(page_key))
            if (hash.kind == PolicyHashKind::script) sources.emplace_back(hash.source);
        return sources;
    };
    out.asset = [assets](std::string_view key) { return assets.asset_bytes(key); };

    auto permissions = std::make_shared<const PagePermissions>(context.permissions);
    out.check_call = [permissions](const shell::CallContext& call) {
        // Each window hosts one webview under the window's own label.
        return check_page_call(*permissions, {.name = call.call,
                                              .shell_call = call.shell_call,
                                              .window = call.window,
                                              .webview = call.window,
                                              .own_origin = call.local});
    };

    // Every size: the window manager and the taskbar each take the one they draw.
    for (const auto& image : context.window_icon)
        out.window_icons.emplace_back(reinterpret_cast<const char*>(image.png.data()), image.png.size());
    return out;
}

}  // namespace pellan
