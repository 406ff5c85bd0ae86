// The program's fixed description that the window shell starts from: identity, the
// pages' sources, the main window, the pages' security policy, the updater and icons.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pellan {

struct Identity {
    std::string product_name;
    std::string version;  // semantic version, compared with the update manifest's
    std::string authors;
    std::string identifier;  // names the configuration and data folders
    std::string description;
};

struct FrontendSources {
    // Set only by the development build option; a release build serves embedded pages only.
    std::optional<std::string> dev_url;
};

enum class FrameTheme { light, dark };

struct WindowPosition {
    double x = 0;
    double y = 0;
};

// One window the shell creates by itself. Sizes are logical pixels.
struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;  // an application-relative path into the embedded pages
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<WindowPosition> position;
    bool center = false;
    bool visible = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool focus = true;
    bool focusable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool drag_drop_enabled = true;
    std::optional<FrameTheme> theme;  // none: the theme setting decides at run time
    // The window manager's title follows the page's document title ("{name} – Pellan").
    bool title_from_page = false;
    // macOS only; no effect on Linux.
    std::string title_bar_style;
    bool hidden_title = false;
    std::optional<WindowPosition> traffic_light_position;
};

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

struct ContentSecurityPolicy {
    std::vector<CspDirective> directives;

    // "base-uri 'none'; connect-src …": the header value as configured, unextended.
    std::string header() const;
};

struct SecurityConfig {
    ContentSecurityPolicy production;
    ContentSecurityPolicy development;
    // Directives the shell must send exactly as configured: a hash in style-src would make
    // browsers ignore its 'unsafe-inline', and scripts set inline styles.
    std::vector<std::string> unextended_directives;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of a minisign public-key file, comment line and key line
    bool require_signed_version = true;
};

struct IconImage {
    std::uint32_t size = 0;  // pixels, square
    std::span<const std::uint8_t> png;
};

struct IconsConfig {
    std::vector<std::string> bundle;  // packaging icons, relative to app/config
    std::span<const IconImage> window;  // the windows' icon, built into the program
};

struct AppConfig {
    Identity identity;
    FrontendSources frontend;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    UpdaterConfig updater;
    IconsConfig icons;

    // The policy the pages run under in this build.
    const ContentSecurityPolicy& page_policy() const;
};

// The configuration of this build; the same value every time.
AppConfig app_config();

}  // namespace pellan
