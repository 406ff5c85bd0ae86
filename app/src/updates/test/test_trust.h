// Test wiring: lets a test program's updater trust a test authority instead of the
// system's certificate store. Release programs do not link its definition.
#pragma once

#include <string>

#include "app/src/updates/https_client.h"

namespace pellan::updater {

void trust_test_authority(ClientSettings& settings, std::string authority_pem);

}  // namespace pellan::updater
