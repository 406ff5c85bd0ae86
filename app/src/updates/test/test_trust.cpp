// The trust store of test programs, linked in place of the program's: one test authority
// when a test set it, else Debian's store.
#include "app/src/updates/test/test_trust.h"

#include "app/src/updates/trust_store.h"

namespace pellan::updater {

void trust_test_authority(ClientSettings& settings, std::string authority_pem) {
    settings.test_authority_pem_ = std::move(authority_pem);
}

const std::string& trusted_test_authority(const ClientSettings& settings) { return settings.test_authority_pem_; }

void use_trust_store(const CurlLibrary& lib, CURL* curl, const ClientSettings& settings) {
    const std::string& authority = trusted_test_authority(settings);
    if (authority.empty()) return trust_system_store(lib, curl);
    curl_blob blob{const_cast<char*>(authority.data()), authority.size(), CURL_BLOB_COPY};
    lib.easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    lib.easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    lib.easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}

}  // namespace pellan::updater
