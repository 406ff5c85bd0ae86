// The grant table and the check. The table holds the calls our shell offers pages;
// calls it does not offer have no entry, so every window is refused them.
#include "app/config/page_permissions.h"

#include <algorithm>
#include <span>

namespace pellan {

namespace {

constexpr std::string_view every_window[] = {"main", "quick", "settings", "cheatsheet"};
constexpr std::string_view copying_windows[] = {"main", "quick", "cheatsheet"};
constexpr std::string_view dragging_windows[] = {"main", "settings", "cheatsheet"};  // the quick panel has no drag region
constexpr std::string_view closing_windows[] = {"settings", "cheatsheet"};  // on a plain Escape

struct GrantRow {
    std::string_view call;
    std::span<const std::string_view> windows;
};

// The whole-group grants every window gets (application information, events, paths and
// window queries) narrowed to the calls our shell has, then the three single grants.
constexpr GrantRow grant_table[] = {
    {"plugin:app|version", every_window},
    {"plugin:event|listen", every_window},
    {"plugin:path|resolve_directory", every_window},
    {"plugin:window|toggle_maximize", every_window},  // a double press on a drag region
    {"plugin:clipboard|write_text", copying_windows},
    {"plugin:window|start_dragging", dragging_windows},
    {"plugin:window|close", closing_windows},
};

bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative "*" matching: remember the last star and retry from one character further.
    std::size_t p = 0, t = 0, star = std::string_view::npos, retry = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            retry = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++retry;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool grant_counts(const PageGrant& grant, const PageCall& call) {
    if (grant.context == GrantContext::local && !call.own_origin) return false;
    auto matches = [](const std::vector<LabelPattern>& patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const LabelPattern& p) { return p.matches(label); });
    };
    return matches(grant.webviews, call.webview) || matches(grant.windows, call.window);
}

}  // namespace

LabelPattern::LabelPattern(std::string pattern)
    : pattern_(std::move(pattern)), literal_(pattern_.find('*') == std::string::npos) {}

bool LabelPattern::matches(std::string_view label) const {
    return literal_ ? label == pattern_ : glob_matches(pattern_, label);
}

PagePermissions page_permissions() {
    PagePermissions permissions;
    for (const auto& row : grant_table) {
        auto& grants = permissions.allowed[std::string(row.call)];
        for (auto window : row.windows)
            grants.push_back({GrantContext::local, {LabelPattern(std::string(window))}, {}});
    }
    return permissions;
}

std::optional<std::string> check_page_call(const PagePermissions& permissions, const PageCall& call) {
    const bool checked = call.shell_call || !call.own_origin || permissions.check_own_commands;
    if (!checked) return std::nullopt;
    auto any_grant_counts = [&](const auto& table) {
        auto entry = table.find(call.name);
        return entry != table.end() &&
               std::any_of(entry->second.begin(), entry->second.end(),
                           [&](const PageGrant& g) { return grant_counts(g, call); });
    };
    if (any_grant_counts(permissions.denied) || !any_grant_counts(permissions.allowed))
        return call_not_allowed_text(call.name);
    return std::nullopt;
}

std::string call_not_allowed_text(std::string_view call) {
    return "Command " + std::string(call) + " not allowed by ACL";
}

}  // namespace pellan
