// How the shell answers a page request from the embedded assets: the key a path stands
// for with its fallbacks, the content type, and the policy header of an HTML page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellan::shell {

using AssetLookup = std::function<std::optional<std::string>(std::string_view key)>;

struct ServedAsset {
    std::string key;  // the key that answered, such as "/index.html"
    std::string body;
    std::string content_type;
    bool html = false;
};

// The request's path (as in the URI, percent-encoded) to the asset that answers it:
// the key itself, then the key with ".html", with "/index.html", and "/index.html".
std::optional<ServedAsset> serve_asset(std::string_view uri_path, const AssetLookup& lookup);

// The key a path stands for: one trailing "/" dropped, percent-decoded, empty segments
// dropped, "" and "/" both "/index.html".
std::string asset_key(std::string_view uri_path);

std::string content_type_for(std::string_view key);

// The policy with script-src extended by the page's hashes; every other directive,
// style-src included, goes out exactly as given.
std::string policy_for_page(std::string_view policy, const std::vector<std::string>& script_hashes);

}  // namespace pellan::shell
