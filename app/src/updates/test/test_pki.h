// Certificate authorities and server certificates made at test time (OpenSSL, P-256).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pellan::updater::testing {

struct ServerCertificate {
    std::string certificate_pem;
    std::string key_pem;
};

class TestAuthority {
public:
    explicit TestAuthority(const std::string& name);
    ~TestAuthority();
    TestAuthority(TestAuthority&&) noexcept;
    TestAuthority& operator=(TestAuthority&&) noexcept;

    const std::string& certificate_pem() const;
    // A server certificate for these subject alternative names, such as "IP:127.0.0.1"
    // or "DNS:localhost".
    ServerCertificate issue(const std::vector<std::string>& alt_names) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pellan::updater::testing
