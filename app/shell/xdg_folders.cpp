// The home folder from the environment or the password database, and the XDG base folders.
#include "app/shell/xdg_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pellan::shell {

namespace {

// Finds the user's folders by trying sources in order: the XDG variable, then HOME, then the
// password database. An environment value counts only if it starts with a slash, so unset, empty
// and relative ones all fall through to the next source.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
    if (auto home = absolute_env("HOME")) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 for no fixed limit.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry also returns 0, with `found` left null. `pw_dir` points into
    // `buffer`, so the path is copied out before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> xdg_base_folder(const char* variable, const char* fallback) {
    if (auto folder = absolute_env(variable)) return folder;
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / fallback;
}

}  // namespace pellan::shell
