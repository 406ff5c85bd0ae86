// minisign's file formats and checks on top of libsodium.
#include "app/src/updates/minisign.h"

#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/src/updates/semver.h"

namespace pellan::updater {
namespace {

// Reads minisign keys and signatures into fixed-size byte arrays, verifies data against them, and
// writes the same formats when signing. Outer base64 is decoded and checked to be UTF-8, the file
// is split into lines, and a key or signature line must decode to an exact length before bytes are
// copied from it. verify_signature then compares key ids, checks the signature over the data and
// last the one over the trusted comment. check_signed_version takes that comment as plain text, so
// its answer means something only after verify_signature has succeeded.
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Blanks and line breaks inside base64 are skipped, so wrapped text decodes. libsodium takes this
// set as a C string, so it must stay a view of a whole literal.
constexpr std::string_view base64_ignored = " \t\r\n";

void init_sodium() {
    // sodium_init returns 1 when the library is already set up, so only a negative value is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

Unexpected<Error> minisign_error(std::string description) {
    return Unexpected<Error>{{ErrorKind::Minisign, std::move(description)}};
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Four characters give three bytes, and the extra 3 covers the rest that the division drops:
    // 152 characters get 117 bytes for at most 114.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // With no end pointer given, libsodium fails unless it consumed the whole text, so trailing
    // junk is refused.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), base64_ignored.data(), &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The file's lines without their line ends; a last line without "\n" counts.
std::vector<std::string_view> split_lines(std::string_view file) {
    // The views point into the caller's text and are valid only as long as it is. Blank lines are
    // kept, so an index is a position in the file.
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        auto end = file.find('\n');
        auto line = file.substr(0, end);
        // A "\r" left on the trusted comment would change the bytes its signature covers, and
        // verification would fail.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Without this exit npos + 1 would be 0, nothing would be removed and the loop would never
        // end.
        if (end == std::string_view::npos) break;
        file.remove_prefix(end + 1);
    }
    return lines;
}

// The base64 line of a key or signature file, decoded to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size) {
    auto bytes = base64_decode(line);
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
}

// Copies N bytes from `offset` without a bounds check; the callers rely on the exact length that
// decode_line has settled.
template <std::size_t N>
std::array<std::uint8_t, N> take(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
    return out;
}

std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    return digest;
}

// Builds what the global signature covers: the 64 raw signature bytes, then the comment without
// its prefix or line end. verify_signature and sign share it, so both sides agree on the layout.
std::vector<std::uint8_t> signature_and_comment(const std::array<std::uint8_t, 64>& signature,
                                                std::string_view trusted_comment) {
    std::vector<std::uint8_t> out(signature.begin(), signature.end());
    out.insert(out.end(), trusted_comment.begin(), trusted_comment.end());
    return out;
}

// The outer base64 of the configured key and the manifest's signature: what decodes must
// be text before it is read as a file.
Expected<std::string, Error> decode_file_text(std::string_view base64_file, std::string_view what) {
    auto bytes = base64_decode(base64_file);
    if (!bytes) return Unexpected<Error>{{ErrorKind::Base64, "The " + std::string(what) + " is not valid base64"}};
    std::string text(bytes->begin(), bytes->end());
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return Unexpected<Error>{
            {ErrorKind::SignatureText, "The " + std::string(what) +
                                           " can't be decoded. Check that it is a valid base64 string. It must be "
                                           "the contents of the minisign file, as a string."}};
    }
    return text;
}

}  // namespace

Expected<PublicKey, Error> parse_public_key_file(std::string_view file) {
    auto lines = split_lines(file);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) {
        return minisign_error("The public key is not a minisign public key file");
    }
    // 42 bytes: the algorithm in 0 and 1, the key id from 2, the key from 10. Lines after the
    // second are ignored.
    auto bytes = decode_line(lines[1], 2 + 8 + 32);
    if (!bytes) return minisign_error("The public key line is malformed");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return minisign_error("Unsupported public key algorithm");
    return PublicKey{take<8>(*bytes, 2), take<32>(*bytes, 10)};
}

Expected<Signature, Error> parse_signature_file(std::string_view file) {
    auto lines = split_lines(file);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return minisign_error("The signature is not a minisign signature file");
    }
    auto bytes = decode_line(lines[1], 2 + 8 + 64);
    if (!bytes) return minisign_error("The signature line is malformed");
    Signature sig;
    if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
        sig.algorithm = SignatureAlgorithm::Legacy;
    } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
        sig.algorithm = SignatureAlgorithm::Prehashed;
    } else {
        return minisign_error("Unsupported signature algorithm");
    }
    sig.key_id = take<8>(*bytes, 2);
    sig.signature = take<64>(*bytes, 10);
    // Copied into a string of its own, because the lines are views of a text that decode_signature
    // drops when it returns.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = decode_line(lines[3], 64);
    if (!global) return minisign_error("The global signature line is malformed");
    sig.global_signature = take<64>(*global, 0);
    return sig;
}

Expected<PublicKey, Error> decode_public_key(std::string_view base64_file) {
    auto text = decode_file_text(base64_file, "public key");
    if (!text) return Unexpected<Error>{std::move(text.error())};
    return parse_public_key_file(*text);
}

Expected<Signature, Error> decode_signature(std::string_view base64_file) {
    auto text = decode_file_text(base64_file, "signature");
    if (!text) return Unexpected<Error>{std::move(text.error())};
    return parse_signature_file(*text);
}

Expected<void, Error> verify_signature(const PublicKey& key, const Signature& signature,
                                       std::span<const std::uint8_t> data) {
    init_sodium();
    // The id is a label that neither signature covers, so a match proves nothing yet; a mismatch
    // gives a more telling message than a failed signature would.
    if (signature.key_id != key.key_id) {
        return minisign_error("The signature was created with a different key than the one provided");
    }
    // Declared outside the branch because `data` is pointed at it and read after the branch ends.
    std::array<std::uint8_t, 64> digest{};
    if (signature.algorithm == SignatureAlgorithm::Prehashed) {
        digest = blake2b_512(data);
        data = digest;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data()) != 0) {
        return minisign_error("The signature verification failed");
    }
    // The first signature says nothing about the comment, and so about the version in it. This one
    // covers the signature as well, so a comment can't be moved over from another signature by the
    // same key.
    auto global = signature_and_comment(signature.signature, signature.trusted_comment);
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
        0) {
        return minisign_error("The signature of the trusted comment does not verify");
    }
    return {};
}

// Cuts fields off the front until one matches: for "timestamp:1\tversion:1.2.3" the view moves
// past the TAB and the second field gives "1.2.3". A bare "version:" gives an empty text, not
// none.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view prefix = "version:";
    while (true) {
        auto tab = trusted_comment.find('\t');
        auto field = trusted_comment.substr(0, tab);
        if (field.starts_with(prefix)) return std::string(field.substr(prefix.size()));
        if (tab == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

Expected<void, Error> check_signed_version(std::string_view trusted_comment, std::string_view announced,
                                           bool require_signed_version) {
    auto signed_text = signed_version(trusted_comment);
    if (!signed_text) {
        // The flag matters only here; a comment that does name a version is compared either way.
        if (!require_signed_version) return {};
        return Unexpected<Error>{
            {ErrorKind::NoSignedVersion,
             "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
             "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`."}};
    }
    auto a = parse_release_version(*signed_text);
    auto b = parse_release_version(announced);
    // "v1.2.3" and "1.2.3" parse to equal versions. When at least one side doesn't parse, the raw
    // texts decide, so "1.2" and "v1.2" differ.
    bool same = a && b ? *a == *b : *signed_text == announced;
    if (same) return {};
    return Unexpected<Error>{
        {ErrorKind::SignedVersionDiffers,
         "The update was signed for version " + *signed_text + " but the update endpoint announced version " +
             std::string(announced) +
             ". The endpoint response may have been tampered with to force installing a different release."}};
}

KeyPair generate_key_pair() {
    init_sodium();
    KeyPair pair;
    // The id is random, not derived from the key. Both halves must carry the same one, or
    // verify_signature refuses what the secret key signs.
    randombytes_buf(pair.public_key.key_id.data(), pair.public_key.key_id.size());
    crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
    pair.secret_key.key_id = pair.public_key.key_id;
    return pair;
}

Expected<SecretKey, Error> parse_secret_key_file(std::string_view file) {
    init_sodium();
    auto lines = split_lines(file);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) {
        return minisign_error("The secret key is not a minisign secret key file");
    }
    // Algorithm, key derivation, checksum algorithm, salt, two limits; then id, key, checksum.
    auto bytes = decode_line(lines[1], 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32);
    if (!bytes) return minisign_error("The secret key line is malformed");
    auto at = [&](std::size_t i) { return static_cast<char>((*bytes)[i]); };
    if (at(0) != 'E' || at(1) != 'd' || at(4) != 'B' || at(5) != '2') {
        return minisign_error("Unsupported secret key algorithm");
    }
    // Zero bytes here mean that no key derivation was used, so the id and key further on are plain
    // bytes.
    if (at(2) != '\0' || at(3) != '\0') {
        return minisign_error("The secret key is encrypted; make one without a password (minisign -G -W)");
    }
    // The fields before the id add up to 2 + 2 + 2 + 32 + 8 + 8 = 54, and the key follows the 8 id
    // bytes at 62.
    SecretKey key{take<8>(*bytes, 54), take<64>(*bytes, 62)};
    // minisign leaves the checksum of a key without a password zero; a damaged key shows
    // instead as a public half that its seed does not give.
    std::array<std::uint8_t, 32> public_half{};
    std::array<std::uint8_t, 64> derived{};
    // Reads only the first 32 bytes of the key, the seed, and writes seed and public key to
    // `derived`; comparing all 64 bytes therefore tests the public half.
    crypto_sign_seed_keypair(public_half.data(), derived.data(), key.key.data());
    if (derived != key.key) return minisign_error("The secret key is damaged");
    return key;
}

std::string key_id_text(const KeyId& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Runs from the last byte to the first, since the id is little-endian. Testing before the
    // decrement lets the unsigned index stop after 0.
    for (auto i = id.size(); i-- > 0;) {
        out += digits[id[i] >> 4];
        out += digits[id[i] & 0xF];
    }
    // minisign prints the id as a plain hexadecimal number, without leading zeros.
    const auto first = out.find_first_not_of('0');
    // An id whose last byte is 0x0A prints as 15 digits beginning with "A". substr would throw if
    // it were given npos.
    return first == std::string::npos ? std::string("0") : out.substr(first);
}

std::string public_key_file(const PublicKey& key) {
    std::vector<std::uint8_t> line{'E', 'd'};
    line.insert(line.end(), key.key_id.begin(), key.key_id.end());
    line.insert(line.end(), key.key.begin(), key.key.end());
    return std::string(untrusted_prefix) + "minisign public key " + key_id_text(key.key_id) + "\n" +
           base64_encode(line) + "\n";
}

// Signs twice, and the order is fixed: the second signature covers the first one and the trusted
// comment. Neither comment may contain a line break, since parse_signature_file finds the parts by
// their line.
std::string sign(const SecretKey& key, std::span<const std::uint8_t> data, std::string_view trusted_comment,
                 SignatureAlgorithm algorithm, std::string_view untrusted_comment) {
    init_sodium();
    std::array<std::uint8_t, 64> digest{};
    if (algorithm == SignatureAlgorithm::Prehashed) {
        digest = blake2b_512(data);
        data = digest;
    }
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, data.data(), data.size(), key.key.data());
    auto global_input = signature_and_comment(signature, trusted_comment);
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), key.key.data());

    // This letter is the file's only record of whether the data or its digest was signed;
    // verify_signature chooses its input by it.
    std::vector<std::uint8_t> line{'E',
                                   static_cast<std::uint8_t>(algorithm == SignatureAlgorithm::Prehashed ? 'D' : 'd')};
    line.insert(line.end(), key.key_id.begin(), key.key_id.end());
    line.insert(line.end(), signature.begin(), signature.end());
    return std::string(untrusted_prefix) + std::string(untrusted_comment) + "\n" + base64_encode(line) + "\n" +
           std::string(trusted_prefix) + std::string(trusted_comment) + "\n" + base64_encode(global) + "\n";
}

}  // namespace pellan::updater
