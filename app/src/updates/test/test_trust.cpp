// Test wiring only: the one definition of the trust hook, outside the updater library.
#include "app/src/updates/test/test_trust.h"

namespace pellan::updater {

void trust_test_authority(ClientSettings& settings, std::string authority_pem) {
    settings.test_authority_pem_ = std::move(authority_pem);
}

}  // namespace pellan::updater
