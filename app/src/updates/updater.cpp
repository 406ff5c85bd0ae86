// The updater facility's check and download.
#include "app/src/updates/updater.h"

#include "app/src/updates/curl_library.h"
#include "app/src/updates/elf_check.h"
#include "app/src/updates/manifest.h"
#include "app/src/updates/minisign.h"
#include "app/src/updates/semver.h"

namespace pellan::updater {
namespace {

// Takes a list of https endpoints to one verified package held in memory. `build` settles the
// configuration's preconditions once, `check` asks the endpoints in order and stops at the first
// manifest that reads as a release, and `download_package` fetches and verifies what `check`
// found. The `Update` passed between the last two carries the key, client settings and limits with
// it, so the download needs no `Updater`.
Unexpected<Error> error(ErrorKind kind, std::string description) {
    return Unexpected<Error>{{kind, std::move(description)}};
}

// Both ends count: 200 and 299 pass, 199 and 300 do not. 204 passes too, so a caller that needs a
// body has to sort it out first.
bool is_success(long status) { return status >= 200 && status <= 299; }

std::string status_failure(std::string_view what, long status) {
    return "`" + std::string(what) + " request failed with status: " + std::to_string(status) + " " +
           std::string(reason_phrase(status)) + "`";
}

Expected<Release, Error> fetch_release(const UpdaterConfig& config, const std::string& endpoint) {
    HttpsRequest request{endpoint, "application/json", max_manifest_bytes, config.manifest_time_limit};
    auto response = https_get(config.client, request);
    if (!response) {
        // A manifest over the cap (1 << 20, so 1,048,576 bytes) counts as one that does not read
        // as a release, hence `Json`; the other transport failures stay `Http`.
        if (response.error().failure == HttpsFailure::TooLarge) {
            return error(ErrorKind::Json,
                         "the update manifest is larger than " + std::to_string(max_manifest_bytes) + " bytes");
        }
        return error(ErrorKind::Http, std::move(response.error().description));
    }
    // This has to come before the range test: 204 lies within 200..299, and an answer without
    // content would otherwise go to the parser.
    if (response->status == 204) {
        return error(ErrorKind::ReleaseNotFound, "Could not fetch a valid release JSON from the remote");
    }
    if (!is_success(response->status))
        return error(ErrorKind::HttpStatus, status_failure("Manifest", response->status));
    // The view borrows the response's bytes, which are gone once this function returns, so nothing
    // in the returned `Release` may point into them.
    const auto& body = response->body;
    return parse_release(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), config.target);
}

}  // namespace

Expected<Updater, Error> Updater::build(UpdaterConfig config) {
    if (config.endpoints.empty()) return error(ErrorKind::NoEndpoint, "Updater does not have any endpoints set.");
    // Without it no endpoint could be taken apart, let alone read.
    if (const auto& curl = curl_library(); !curl) return error(ErrorKind::Http, curl.error());
    // Every endpoint is tested up front, so a single bad one refuses the whole configuration, even
    // where an earlier one would have answered.
    for (const auto& endpoint : config.endpoints) {
        auto scheme = url_scheme(endpoint);
        if (!scheme)
            return error(ErrorKind::UrlParse, "the update endpoint \"" + printable(endpoint) + "\" is not a URL");
        if (*scheme != "https") {
            return error(ErrorKind::InsecureEndpoint,
                         "The configured updater endpoint must use a secure protocol like `https`.");
        }
    }
    // `check` parses the same text again and uses the result untested, relying on this refusal.
    if (!parse_release_version(config.current_version)) {
        return error(ErrorKind::Version,
                     "the running version \"" + printable(config.current_version) + "\" is not a semantic version");
    }
    // Only an empty agent is filled in; running 1.4.0 gives "pellan-updater/1.4.0".
    if (config.client.user_agent.empty()) config.client.user_agent = "pellan-updater/" + config.current_version;
    return Updater(std::move(config));
}

Expected<std::optional<Update>, Error> Updater::check() const {
    std::optional<Error> last_error;
    std::optional<Release> release;
    // The first release that reads wins, and later endpoints are not asked whether they have a
    // newer one. A failure, 204 included, moves on to the next endpoint.
    for (const auto& endpoint : config_.endpoints) {
        auto answer = fetch_release(config_, endpoint);
        if (answer) {
            release = std::move(*answer);
            break;
        }
        // Each failure replaces the one before, so when no endpoint answers well the caller sees
        // the last one's.
        last_error = std::move(answer.error());
    }
    // `build` refused an empty list, so having no release means at least one failure was stored
    // and the dereference has a value.
    if (!release) return Unexpected<Error>{std::move(*last_error)};

    auto current = parse_release_version(config_.current_version);
    // Same or older means success with an empty optional, not an error: running 1.4.0, both 1.4.0
    // and 1.3.9 end here. As this comes before the platform test, a manifest lacking this platform
    // fails only when its release is newer.
    if (std::is_lteq(precedence(release->semver, *current))) return std::optional<Update>{};
    if (!release->download) {
        return error(ErrorKind::TargetNotFound,
                     "the platform `" + config_.target + "` was not found in the response `platforms` object");
    }
    // Strings from the manifest are moved since `release` ends here; those from `config_` are
    // copied, which leaves the `Updater` ready for another `check`.
    return std::optional<Update>{Update{
        .version = std::move(release->version),
        .notes = std::move(release->notes),
        .pub_date = std::move(release->pub_date),
        .target = config_.target,
        .download_url = std::move(release->download->url),
        .signature = std::move(release->download->signature),
        .pubkey = config_.pubkey,
        .require_signed_version = config_.require_signed_version,
        .client = config_.client,
        .package_limit = config_.package_limit,
        .package_time_limit = config_.package_time_limit,
        .package_slowest_rate = config_.package_slowest_rate,
    }};
}

Expected<VerifiedPackage, Error> download_package(const Update& update) {
    HttpsRequest request{update.download_url, "application/octet-stream", update.package_limit,
                         update.package_time_limit, update.package_slowest_rate};
    auto response = https_get(update.client, request);
    if (!response) return error(ErrorKind::Http, std::move(response.error().description));
    if (!is_success(response->status))
        return error(ErrorKind::HttpStatus, status_failure("Download", response->status));

    auto key = decode_public_key(update.pubkey);
    if (!key) return Unexpected<Error>{std::move(key.error())};
    auto signature = decode_signature(update.signature);
    if (!signature) return Unexpected<Error>{std::move(signature.error())};
    if (auto verified = verify_signature(*key, *signature, response->body); !verified) {
        return Unexpected<Error>{std::move(verified.error())};
    }
    // The trusted comment is read for its version only after `verify_signature` has passed;
    // swapping the two would act on text not yet verified.
    if (auto same = check_signed_version(signature->trusted_comment, update.version, update.require_signed_version);
        !same) {
        return Unexpected<Error>{std::move(same.error())};
    }
    // Only a program this computer runs counts as downloaded: anything else would take the
    // program's place and leave nothing that starts.
    if (auto runs = runs_here(response->body); !runs) return error(ErrorKind::NotRunnable, std::move(runs.error()));
    // The body is moved because it may be as large as `package_limit`, 512 MiB by default.
    return VerifiedPackage{update.version, std::move(response->body)};
}

}  // namespace pellan::updater
