// The shell's own texts and the small values of the public interface.
#include "app/shell/shell.h"

namespace pellan::shell {

std::string command_not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string command_not_allowed(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::uint64_t Hotkey::id() const {
    // FNV-1a over the key name, with the modifiers in the top bits: equal combinations, equal ids.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return (hash & 0x0fffffffffffffffull) | (static_cast<std::uint64_t>(modifiers & 0xf) << 60);
}

std::vector<Status> AppHandle::register_hotkeys(const std::vector<HotkeyBinding>& bindings) {
    std::vector<Status> outcomes;
    for (const auto& binding : bindings) outcomes.push_back(register_hotkey(binding.hotkey));
    return outcomes;
}

}  // namespace pellan::shell
