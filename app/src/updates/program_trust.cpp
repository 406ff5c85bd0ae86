// The program's trust store: Debian's certificates, always. Test programs link
// test/test_trust.cpp in its place.
#include "app/src/updates/trust_store.h"

namespace pellan::updater {

void use_trust_store(const CurlLibrary& lib, CURL* curl, const ClientSettings&) { trust_system_store(lib, curl); }

}  // namespace pellan::updater
