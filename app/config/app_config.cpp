// The values of the application configuration. The update endpoint, the updater's
// public key and the development server option come from the build settings.
#include "app/config/app_config.h"


#include "app/config/build_settings.h"
#include "app/src/common/base64.h"

namespace pellan {

// Written by the build from app/config/icons (embed_assets.cpp).
extern const std::span<const IconImage> embedded_window_icon;

namespace {

constexpr std::string_view dev_server_url = "http://localhost:1420/";
constexpr std::string_view dev_server_socket = "ws://localhost:1420";

// A page may connect to the shell's message bridge and nowhere else. Our bridge is WebKit's
// script message channel, which opens no connection, so nothing needs allowing for it.
const std::vector<std::string> bridge_origins{};

WindowConfig main_window() {
    WindowConfig w;
    w.label = "main";
    w.create = true;
    w.url = "index.html";
    w.title = "Pellan";
    w.width = 1100;
    w.height = 720;
    w.min_width = 560;
    w.min_height = 360;
    w.center = true;
    w.visible = false;  // start-up shows it, or keeps it hidden for "--autostart"
    w.title_from_page = true;  // the taskbar and Alt+Tab name the shown sheet
    w.title_bar_style = "overlay";
    w.hidden_title = true;
    w.traffic_light_position = WindowPosition{16, 28};
    return w;
}

ContentSecurityPolicy page_policy(std::vector<std::string> connect_sources) {
    if (connect_sources.empty()) connect_sources = {"'none'"};
    return {{
        {"base-uri", {"'none'"}},
        {"connect-src", std::move(connect_sources)},
        {"default-src", {"'self'"}},
        {"font-src", {"'self'", "data:"}},
        {"form-action", {"'none'"}},
        {"img-src", {"'self'", "data:"}},
        {"object-src", {"'none'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
    }};
}

}  // namespace

std::string ContentSecurityPolicy::header() const {
    std::string out;
    for (const auto& directive : directives) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) out += " " + source;
    }
    return out;
}

const ContentSecurityPolicy& AppConfig::page_policy() const {
    return frontend.dev_url ? security.development : security.production;
}

AppConfig app_config() {
    AppConfig config;
    config.identity = {
        .product_name = "Pellan",
        .version = std::string(build_settings::version),
        .authors = "",
        .identifier = "app.pellan.pellan",
        .description = "Pellan, a calculator notepad with live results beside every line",
    };
    if (build_settings::dev_server) config.frontend.dev_url = std::string(dev_server_url);
    config.windows = {main_window()};

    std::vector<std::string> dev_connect = bridge_origins;
    dev_connect.emplace_back(dev_server_socket);
    config.security = {
        .production = page_policy(bridge_origins),
        .development = page_policy(std::move(dev_connect)),
        .unextended_directives = {"style-src"},
    };
    config.updater = {
        .endpoints = {std::string(build_settings::update_endpoint)},
        .pubkey = base64_encode(build_settings::updater_public_key_file),
        .require_signed_version = true,
    };
    config.icons = {
        // Linux packages take PNG icons; the macOS and Windows containers have no use here.
        .bundle = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"},
        .window = embedded_window_icon,
    };
    return config;
}

}  // namespace pellan
