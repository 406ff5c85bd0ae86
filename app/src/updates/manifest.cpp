// Reading the update manifest. Only the fields the updater uses are looked at; the entries
// of other platforms are never examined.
#include "app/src/updates/manifest.h"

#include <nlohmann/json.hpp>

#include "app/src/updates/https_client.h"

namespace pellan::updater {
namespace {

using nlohmann::json;

// Turns the manifest's text into a Release in one pass that stops at the first problem: the JSON
// itself, the top-level texts, the version's form, then the entry for `target`. Members are read
// through a helper that tells an absent value from a wrongly typed one, and failures of shape
// share one prefix and one error kind. A manifest with no entry for `target` still succeeds, with
// the download left empty.
Unexpected<Error> json_error(std::string description) {
    return Unexpected<Error>{{ErrorKind::Json, "the update manifest " + std::move(description)}};
}

// A string member, or none when it is absent or null; `bad` when it has another type.
std::optional<std::string> optional_text(const json& object, const char* key, bool& bad) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    // The flag is raised here and never lowered, so one test after several calls covers them all;
    // the caller must start it at false.
    if (!it->is_string()) {
        bad = true;
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

std::string printable(std::string_view untrusted) {
    std::string out;
    for (char c : untrusted.substr(0, 64)) {
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    if (untrusted.size() > 64) out += "...";
    return out;
}

Expected<Release, Error> parse_release(std::string_view text, std::string_view target) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        // Only the position is reported, because the exception's own message can quote the input.
        return json_error("is not valid JSON (byte " + std::to_string(e.byte) + ")");
    }
    if (!doc.is_object()) return json_error("is not a JSON object");

    Release release;
    bool bad = false;
    auto version = optional_text(doc, "version", bad);
    if (bad || !version) return json_error("has no `version` text");
    auto notes = optional_text(doc, "notes", bad);
    if (bad) return json_error("has `notes` that are not text");
    auto pub_date = optional_text(doc, "pub_date", bad);
    if (bad) return json_error("has a `pub_date` that is not text");

    // The length is tested first, so a version of 257 bytes never reaches the parser and ends in
    // the same Version error as a malformed one.
    auto semver = version->size() <= max_version_bytes ? parse_release_version(*version) : std::nullopt;
    if (!semver) {
        return Unexpected<Error>{{ErrorKind::Version, "the update manifest's version \"" + printable(*version) +
                                                          "\" is not a semantic version"}};
    }
    release.version = std::move(*version);
    release.semver = std::move(*semver);
    release.notes = std::move(notes);
    release.pub_date = std::move(pub_date);

    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) return json_error("has no `platforms` object");
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end()) return release;
    if (!entry->is_object()) return json_error("entry `" + std::string(target) + "` is not an object");
    auto url = optional_text(*entry, "url", bad);
    // Both members are read before the flag is tested; it is still false on arrival, since each
    // earlier failure has returned.
    auto signature = optional_text(*entry, "signature", bad);
    if (bad || !url || !signature) {
        return json_error("entry `" + std::string(target) + "` needs `url` and `signature` texts");
    }
    if (!is_https_url(*url)) return json_error("entry `" + std::string(target) + "` has a `url` that is not https");
    release.download = PlatformDownload{std::move(*url), std::move(*signature)};
    return release;
}

}  // namespace pellan::updater
