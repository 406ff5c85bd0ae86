// Semantic versions: the grammar of semver 2.0.0 and its precedence rules.
#include "app/src/updates/semver.h"

#include <algorithm>
#include <charconv>

namespace pellan::updater {
namespace {

// Turns version text into a SemVer and puts two of them in order. parse_release_version drops
// leading v's and hands the rest to parse_semver, which cuts the text from its end: build
// metadata, then pre-release, then three dotted numbers. A part that breaks the grammar fails the
// whole reading with nullopt. precedence works on the parsed values and leans on the parser's
// checks, as compare_identifier needs numbers without leading zeros.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Digits alone can still overflow: 18446744073709551616 is one past 64 bits, and from_chars
    // reports it as an error.
    if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Dot-separated identifiers; pre-release numbers may not have leading zeros, build ones may.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> parts;
    while (true) {
        auto dot = s.find('.');
        auto part = s.substr(0, dot);
        // An empty part covers "a..b", a trailing dot and nothing at all after the '-' or '+'.
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return std::nullopt;
        if (pre_release && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
        parts.emplace_back(part);
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

// Numeric identifiers stay text, so their length has no 64-bit limit. "2" against "11" is decided
// by size, 1 < 2, where plain text order would put "11" first.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool a_number = all_digits(a);
    bool b_number = all_digits(b);
    if (a_number && b_number) {
        // Without leading zeros, the longer number is the greater one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The '+' must be cut before the '-' is looked for, as build metadata may hold dashes:
    // "1.0.0+a-b" has no pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::move(*build);
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = parse_identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre_release = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto number = parse_number(text.substr(0, dot));
        if (!number) return std::nullopt;
        *fields[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

std::optional<SemVer> parse_release_version(std::string_view text) {
    auto first = text.find_first_not_of('v');
    return parse_semver(first == std::string_view::npos ? std::string_view{} : text.substr(first));
}

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A pre-release comes before the release it leads to.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    auto n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    }
    // With all shared identifiers equal the longer list wins: alpha comes before alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace pellan::updater
