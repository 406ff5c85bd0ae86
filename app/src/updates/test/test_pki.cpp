// Test-time certificates: a self-signed authority and leaf certificates it signs.
#include "app/src/updates/test/test_pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace pellan::updater::testing {
namespace {

// Builds X.509 certificates in memory with OpenSSL and hands them out as PEM text. An authority
// makes a P-256 key and a certificate signed with that same key; issuing makes a fresh key per
// call and signs its certificate with the authority's key. Both keep one order: fill in the
// fields, add the extensions, sign last, because the signature covers everything set before it.
// The OpenSSL objects sit in smart pointers, so a failed check that throws still frees them.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL whose keys the extension values refer to: "hash" is computed from
    // the subject's key, and "keyid" is taken from the issuer's certificate.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // The certificate stores a copy, so the extension is freed here; -1 appends it after those
    // already present.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert new_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer) {
    // Shared by all authorities in the process, so two certificates with the same issuer name
    // still differ in serial number.
    static std::atomic<long> serial{1};
    Cert cert(X509_new());
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Valid from an hour ago until 24 hours from now, so a clock slightly behind does not reject a
    // new certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    // Without an issuer the certificate names itself, as a self-signed one must.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

std::string pem(X509* cert) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the string copies the bytes before the BIO
    // is freed on return.
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

struct TestAuthority::Impl {
    Key key;
    Cert cert;
    std::string certificate_pem;
};

TestAuthority::TestAuthority(const std::string& name) : impl_(std::make_unique<Impl>()) {
    impl_->key = new_key();
    impl_->cert = new_certificate(impl_->key.get(), name, nullptr);
    X509* c = impl_->cert.get();
    add_extension(c, c, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(c, c, NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's length, or 0 on failure, hence the comparison with zero.
    check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "signing the authority");
    impl_->certificate_pem = pem(c);
}

TestAuthority::~TestAuthority() = default;
// A moved-from authority holds a null impl_, so it may only be destroyed or assigned to.
TestAuthority::TestAuthority(TestAuthority&&) noexcept = default;
TestAuthority& TestAuthority::operator=(TestAuthority&&) noexcept = default;

const std::string& TestAuthority::certificate_pem() const { return impl_->certificate_pem; }

ServerCertificate TestAuthority::issue(const std::vector<std::string>& alt_names) const {
    Key key = new_key();
    Cert cert = new_certificate(key.get(), "pellan test server", impl_->cert.get());
    std::string names;
    for (const auto& n : alt_names) names += (names.empty() ? "" : ",") + n;
    X509* c = cert.get();
    add_extension(c, impl_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(c, impl_->cert.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(c, impl_->cert.get(), NID_ext_key_usage, "serverAuth");
    add_extension(c, impl_->cert.get(), NID_subject_alt_name, names);
    // This fails unless the issuer has a subject key identifier, which the constructor adds to the
    // authority.
    add_extension(c, impl_->cert.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(c, impl_->key.get(), EVP_sha256()) > 0, "signing the server certificate");
    return {pem(c), pem(key.get())};
}

}  // namespace pellan::updater::testing
