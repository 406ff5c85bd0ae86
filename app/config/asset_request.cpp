// Answers page requests from the embedded pages exactly as the window shell does, for the
// pages' browser tests. Reads one URI path per line; answers each with a JSON line
// {"key", "contentType", "csp", "length"} (or {"status": 404}) and then `length` body bytes.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/config/shell_config.h"
#include "app/shell/asset_server.h"

int main() {
    const pellan::AppContext context = pellan::build_app_context(pellan::PageAssets::embedded());
    const pellan::shell::ShellConfig config = pellan::shell_config(context);
    for (std::string path; std::getline(std::cin, path);) {
        const auto served = pellan::shell::serve_asset(path, config.asset);
        if (!served) {
            std::cout << R"({"status":404})" << std::endl;
            continue;
        }
        nlohmann::json head{{"status", 200},
                            {"key", served->key},
                            {"contentType", served->content_type},
                            {"csp", nullptr},
                            {"length", served->body.size()}};
        if (served->html)
            head["csp"] = pellan::shell::policy_for_page(config.content_security_policy,
                                                         config.page_script_hashes(served->key));
        std::cout << head.dump() << '\n' << served->body << std::flush;
    }
    return 0;
}
