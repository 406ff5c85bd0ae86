// Test wiring: lets a test program's updater trust a test authority instead of the
// system's certificate store. The program does not link its definition.
#pragma once

#include <string>

#include "app/src/updates/https_client.h"

namespace pellan::updater {

void trust_test_authority(ClientSettings& settings, std::string authority_pem);

// The authority a test set, empty when none.
const std::string& trusted_test_authority(const ClientSettings& settings);

}  // namespace pellan::updater
