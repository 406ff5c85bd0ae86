// The update server of the install's real-program test: a local HTTPS server with an
// authority of its own that offers one program file as the next version, signed with a key
// made for the run.
//   pellan-install-e2e-server <program file> <version> <setup.json>
// setup.json gets the endpoint, the public key and the authority for the program under
// test; the server answers until its standard input closes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "app/src/updates/manifest.h"
#include "app/src/updates/minisign.h"
#include "app/src/updates/test/tls_test_server.h"

int main(int argc, char** argv) {
    using namespace pellan;
    using namespace pellan::updater;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <program file> <version> <setup.json>\n", argv[0]);
        return 2;
    }
    const std::string version = argv[2];
    std::ifstream in(argv[1], std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return 1;

    testing::isolate_network();
    testing::TestAuthority authority("Pellan Install Test Authority");
    testing::TlsTestServer server(authority.issue({"IP:127.0.0.1"}));
    const KeyPair keys = generate_key_pair();
    const std::string package_path = "/pellan-" + version;
    const std::string signature =
        sign(keys.secret_key, {reinterpret_cast<const std::uint8_t*>(program.data()), program.size()},
             "timestamp:1700000000\tversion:" + version);
    const nlohmann::json manifest = {
        {"version", version},
        {"notes", "Sums of whole columns."},
        {"platforms",
         {{std::string(platform_key), {{"url", server.url(package_path)}, {"signature", base64_encode(signature)}}}}}};
    server.answer("/latest.json", testing::ScriptedAnswer::ok(manifest.dump()));
    server.answer(package_path, testing::ScriptedAnswer::ok(program));

    std::ofstream(argv[3]) << nlohmann::json{{"endpoint", server.url("/latest.json")},
                                             {"pubkey", base64_encode(public_key_file(keys.public_key))},
                                             {"authority", authority.certificate_pem()}}
                                  .dump();
    std::cout << "serving" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
