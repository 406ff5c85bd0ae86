// The certificates the updater's HTTPS client trusts, set on each transfer. The program's
// wiring trusts Debian's store; the test wiring can trust one test authority instead.
#pragma once

#include "app/src/updates/curl_library.h"
#include "app/src/updates/https_client.h"

namespace pellan::updater {

inline void trust_system_store(const CurlLibrary& lib, CURL* curl) {
    lib.easy_setopt(curl, CURLOPT_CAINFO, "/etc/ssl/certs/ca-certificates.crt");
    lib.easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
}

// Defined by program_trust.cpp or, in test programs, by test/test_trust.cpp.
void use_trust_store(const CurlLibrary& lib, CURL* curl, const ClientSettings& settings);

}  // namespace pellan::updater
