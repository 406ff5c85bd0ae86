// minisign's key and signature files, read and checked with libsodium: Ed25519 signatures
// over the file itself ("Ed", legacy) or over its BLAKE2b-512 digest ("ED", prehashed),
// and the global signature that binds the trusted comment to them. Signing is here too,
// for the release tooling and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/common/base64.h"
#include "app/src/common/expected.h"
#include "app/src/updates/updater_error.h"

namespace pellan::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm { Legacy, Prehashed };  // "Ed" and "ED"

struct Signature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The contents of a .pub and a .minisig file.
Expected<PublicKey, Error> parse_public_key_file(std::string_view file);
Expected<Signature, Error> parse_signature_file(std::string_view file);

// The same files as the update configuration and the manifest carry them: base64 of the
// whole file. Errors are of kind Base64 (not base64), SignatureText (not text) or Minisign.
Expected<PublicKey, Error> decode_public_key(std::string_view base64_file);
Expected<Signature, Error> decode_signature(std::string_view base64_file);

// Key id, signature over `data` and global signature; every failure is of kind Minisign.
Expected<void, Error> verify_signature(const PublicKey& key, const Signature& signature,
                                       std::span<const std::uint8_t> data);

// The version the trusted comment names: the rest of its first TAB-separated field that
// begins with "version:", or none.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Whether the package was signed for the announced version. Both texts, without leading
// "v"s, as semantic versions with every part equal (build included); when either does not
// parse, the two texts exactly. A comment without a version passes only when not required.
Expected<void, Error> check_signed_version(std::string_view trusted_comment, std::string_view announced,
                                           bool require_signed_version);

// --- Signing ---

struct SecretKey {
    KeyId key_id{};
    std::array<std::uint8_t, 64> key{};  // libsodium's form: seed, then public key
};

struct KeyPair {
    PublicKey public_key;
    SecretKey secret_key;
};

KeyPair generate_key_pair();

// A secret key file that minisign wrote without a password (`minisign -G -W`).
Expected<SecretKey, Error> parse_secret_key_file(std::string_view file);

// A .pub file: "untrusted comment: minisign public key {ID}" and the key line.
std::string public_key_file(const PublicKey& key);

// A .minisig file for `data`. The comments are one line each.
std::string sign(const SecretKey& key, std::span<const std::uint8_t> data, std::string_view trusted_comment,
                 SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed,
                 std::string_view untrusted_comment = "signature from pellan secret key");

// The key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string key_id_text(const KeyId& id);

}  // namespace pellan::updater
