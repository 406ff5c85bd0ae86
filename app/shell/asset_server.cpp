// Serving the embedded assets: key resolution, fallbacks, content types and the page policy.
#include "app/shell/asset_server.h"

#include <array>
#include <utility>

namespace pellan::shell {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An escape that is cut short or not hex stays as literal text: "a%20b" gives "a b", while "%4"
// and "%zz" come out unchanged. Decoded bytes are not scanned again, so "%2541" gives "%41".
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Returns a view into the caller's text, so it must not outlive that text. A carriage return is
// not trimmed.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

// Only the first name is lowercased, ASCII letters alone, so the second must be passed in lower
// case.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

std::string asset_key(std::string_view uri_path) {
    if (!uri_path.empty() && uri_path.back() == '/') uri_path.remove_suffix(1);
    // Decoding comes before the split, so an encoded slash separates segments too: "/a%2Fb" gives
    // "/a/b".
    std::string path = percent_decode(uri_path);
    std::string key;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Two slashes in a row give end == start and add nothing, so "//a///b" becomes "/a/b".
        // Segments such as ".." are kept as they are and reach the lookup.
        if (end > start) key.append("/").append(path, start, end - start);
        start = end + 1;
    }
    return key.empty() ? "/index.html" : key;
}

std::string content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain"},
    }};
    // The suffix match is case sensitive; "/A.PNG" falls through to the generic type.
    for (auto [extension, type] : types)
        if (ends_with(key, extension)) return std::string(type);
    return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(std::string_view uri_path, const AssetLookup& lookup) {
    // An empty std::function would throw when called, so a missing lookup counts as nothing found.
    if (!lookup) return std::nullopt;
    const std::string key = asset_key(uri_path);
    // For "/help" the tries are "/help", "/help.html", "/help/index.html", "/index.html"; the
    // first hit wins. Because of the last one, an unknown path gets the start page, and nullopt is
    // left for a lookup that lacks even that.
    for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (auto body = lookup(candidate)) {
            ServedAsset served;
            // Type and html flag follow the candidate that answered, not the requested path, and
            // are read before the candidate is moved into key.
            served.content_type = content_type_for(candidate);
            served.html = ends_with(candidate, ".html");
            served.key = std::move(candidate);
            served.body = std::move(*body);
            return served;
        }
    }
    return std::nullopt;
}

std::string policy_for_page(std::string_view policy, const std::vector<std::string>& script_hashes) {
    std::string out;
    bool extended = false;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view directive = trim(policy.substr(start, end - start));
        start = end + 1;
        // Skips the empty piece after a closing ";" so that the rejoined policy has no blank
        // directive.
        if (directive.empty()) continue;
        std::string text(directive);
        std::string_view name = directive.substr(0, directive.find_first_of(" \t"));
        if (same_name(name, "script-src")) {
            for (const auto& hash : script_hashes) text.append(" ").append(hash);
            extended = true;
        }
        if (!out.empty()) out.append("; ");
        out.append(text);
    }
    // Without a script-src directive the hashes would have nowhere to go, so one is added. It
    // starts with 'self' because script-src replaces default-src for scripts, and the page's own
    // script files would otherwise be refused. With no hashes the policy gains no directive.
    if (!extended && !script_hashes.empty()) {
        if (!out.empty()) out.append("; ");
        out.append("script-src 'self'");
        for (const auto& hash : script_hashes) out.append(" ").append(hash);
    }
    return out;
}

}  // namespace pellan::shell
