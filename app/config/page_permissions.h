// Which of the shell's own page-side calls each window's page may make, and the check
// the shell runs on every call before it runs it. The program's commands are not listed:
// the program's own pages call them without a check.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellan {

// A window or webview label, possibly with "*" wildcards; parsed once, when the table is built.
class LabelPattern {
public:
    explicit LabelPattern(std::string pattern);
    bool matches(std::string_view label) const;
    const std::string& text() const { return pattern_; }

private:
    std::string pattern_;
    bool literal_;
};

// Local: the calling page was loaded from the program's own page origin. No grant here
// is for a remote page.
enum class GrantContext { local };

struct PageGrant {
    GrantContext context = GrantContext::local;
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
};

struct PagePermissions {
    // Keyed by the call's full name, such as "plugin:clipboard|write_text".
    std::map<std::string, std::vector<PageGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<PageGrant>, std::less<>> denied;
    bool check_own_commands = false;
};

// One call as the shell received it. The labels come from the shell, never from the page.
struct PageCall {
    std::string_view name;  // the full name the page sent
    bool shell_call = false;  // a call of the shell's own, not one of the program's commands
    std::string_view window;
    std::string_view webview;
    bool own_origin = true;
};

PagePermissions page_permissions();

// The refusal text, or none when the call may go on.
std::optional<std::string> check_page_call(const PagePermissions& permissions, const PageCall& call);

std::string call_not_allowed_text(std::string_view call);

}  // namespace pellan
