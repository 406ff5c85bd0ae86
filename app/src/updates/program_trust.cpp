// The program's trust store: Debian's certificates, always. Test programs link
// test/test_trust.cpp in its place.
#include "app/src/updates/trust_store.h"

namespace pellan::updater {

void use_trust_store(CURL* curl, const ClientSettings&) { trust_system_store(curl); }

}  // namespace pellan::updater
