// The updater's failures: one kind, which the program's messages choose by, and the
// facility's own one-line description, which goes to standard error.
#pragma once

#include <string>

namespace pellan::updater {

enum class ErrorKind {
    NoEndpoint,            // no update endpoint is configured
    InsecureEndpoint,      // an endpoint that is not https
    UrlParse,              // an endpoint URL that does not parse
    ReleaseNotFound,       // the server answered without a release (204 No Content)
    Http,                  // connecting, TLS, sending, redirects, receiving, a size cap, a stall
    HttpStatus,            // an answer outside 200..299
    Json,                  // a manifest that does not read as a release
    Version,               // a version text that is not a semantic version
    TargetNotFound,        // the manifest has no entry for this platform
    Base64,                // the key or signature text is not base64
    SignatureText,         // the decoded key or signature is not text
    Minisign,              // malformed key or signature, another key, a signature that fails
    SignedVersionDiffers,  // signed for another version than the announced one
    NoSignedVersion,       // no version in the trusted comment while one is required
    NotRunnable,           // a package this computer can't run as it runs this program
    NotReplaceable,        // the program's folder can't be written, so no update could replace it
};

struct Error {
    ErrorKind kind;
    std::string description;
};

}  // namespace pellan::updater
