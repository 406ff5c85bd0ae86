// minisign signatures: our reader and signer against each other and against Debian's
// minisign, and every way a signature, a key or a signed version can be wrong.
#include "app/src/updates/minisign.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <functional>

#include "app/src/updates/test/minisign_tool.h"

namespace pellan::updater {

// Beside the enum's own namespace, where the test log's printer finds it.
void PrintTo(SignatureAlgorithm algorithm, std::ostream* out) {
    *out << (algorithm == SignatureAlgorithm::Legacy ? "Legacy" : "Prehashed");
}

namespace {

using testing::MinisignTool;

// Runs the signer and the verifier against each other and against a separate minisign tool, then
// checks that damaged input is refused with the expected error. The interop tests run once for
// each algorithm and cross the sides: our signatures go to the tool, and its signatures and keys
// come to us. The refusal tests mostly start from a good file, change a line or a byte with
// edit_line and flip_encoded_byte, and look at the error that comes back. The last tests cover the
// version in the trusted comment without making a signature.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The literal is split because E is a hex digit, and "\x7fE" would be read as one longer escape.
// The length 3 keeps the zero byte that would otherwise end the string.
const std::string package = std::string(
                                "\x7f"
                                "ELF pellan 1.3.0 package") +
                            std::string("\0\x01\x02", 3);
// The fields are separated by TABs, as signed_version expects. "1.3.0" appears twice, first in the
// file name.
const std::string comment = "timestamp:1700000000\tfile:pellan-1.3.0.tar.gz\tversion:1.3.0";

// Stops at the first failure and hands on its error, so the description tells a test whether
// parsing or verification refused the files.
Expected<void, Error> verify_files(const std::string& pub, const std::string& sig, const std::string& data) {
    auto key = parse_public_key_file(pub);
    if (!key) return Unexpected<Error>{key.error()};
    auto signature = parse_signature_file(sig);
    if (!signature) return Unexpected<Error>{signature.error()};
    return verify_signature(*key, *signature, bytes_of(data));
}

// The file with line `index` replaced by what `edit` makes of it.
std::string edit_line(const std::string& file, std::size_t index, const std::function<std::string(std::string)>& edit) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        // Each line must end in "\n", as in the files from sign and public_key_file: without one,
        // npos + 1 is 0 and the loop would start over.
        auto end = file.find('\n', start);
        lines.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    lines.at(index) = edit(lines.at(index));
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// A base64 line with byte `at` of what it encodes flipped.
std::string flip_encoded_byte(const std::string& line, std::size_t at, std::uint8_t mask = 0x01) {
    std::vector<std::uint8_t> raw(line.size());
    std::size_t n = 0;
    sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &n, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    raw.resize(n);
    // The mask picks the bit: 0x20 turns 'D' (0x44) into 'd' (0x64), and the default 0x01 turns
    // 'E' (0x45) into 'D'. at() throws for a byte beyond the data.
    raw.at(at) ^= mask;
    return base64_encode(raw);
}

// The parameter is the algorithm, so each TEST_P of this fixture runs once for Prehashed and once
// for Legacy.
class MinisignInterop : public ::testing::TestWithParam<SignatureAlgorithm> {};

TEST_P(MinisignInterop, OurSignatureVerifiesWithOursAndWithMinisign) {
    MinisignTool tool;
    auto pair = generate_key_pair();
    auto pub = public_key_file(pair.public_key);
    auto sig = sign(pair.secret_key, bytes_of(package), comment, GetParam());
    EXPECT_TRUE(verify_files(pub, sig, package));
    EXPECT_TRUE(tool.verify(pub, package, sig));
    // Shows that the tool does refuse changed data, so its agreement above means something.
    EXPECT_FALSE(tool.verify(pub, package + "x", sig));
    auto parsed = parse_signature_file(sig);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->algorithm, GetParam());
    EXPECT_EQ(parsed->trusted_comment, comment);
}

TEST_P(MinisignInterop, MinisignsSignatureVerifiesWithOurs) {
    MinisignTool tool;
    auto keys = tool.generate();
    // The last argument asks the tool for a legacy signature; the algorithm parsed below confirms
    // that it made one.
    auto sig = tool.sign(keys, package, comment, GetParam() == SignatureAlgorithm::Legacy);
    auto parsed = parse_signature_file(sig);
    ASSERT_TRUE(parsed) << parsed.error().description;
    EXPECT_EQ(parsed->algorithm, GetParam());
    EXPECT_EQ(parsed->trusted_comment, comment);
    EXPECT_TRUE(verify_files(keys.public_key_file, sig, package));
    EXPECT_FALSE(verify_files(keys.public_key_file, sig, package.substr(1)));
}

TEST_P(MinisignInterop, OurSignerUsesMinisignsSecretKey) {
    MinisignTool tool;
    auto keys = tool.generate();
    auto secret = parse_secret_key_file(keys.secret_key_file);
    ASSERT_TRUE(secret) << secret.error().description;
    auto key = parse_public_key_file(keys.public_key_file);
    ASSERT_TRUE(key);
    // The ids come from two separate files, so their equality shows that the secret key file is
    // read at the right offset.
    EXPECT_EQ(secret->key_id, key->key_id);
    auto sig = sign(*secret, bytes_of(package), comment, GetParam());
    EXPECT_TRUE(tool.verify(keys.public_key_file, package, sig));
}

// The test names come from PrintTo above; gtest accepts only letters, digits and underscores in
// them.
INSTANTIATE_TEST_SUITE_P(BothAlgorithms, MinisignInterop,
                         ::testing::Values(SignatureAlgorithm::Prehashed, SignatureAlgorithm::Legacy),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST(Minisign, PublicKeyFileIsWhatTheConfigurationHoldsAsBase64) {
    auto pair = generate_key_pair();
    auto pub = public_key_file(pair.public_key);
    EXPECT_TRUE(
        pub.starts_with("untrusted comment: minisign public key " + key_id_text(pair.public_key.key_id) + "\n"));
    auto encoded = base64_encode(pub);
    EXPECT_EQ(encoded.size(), 152u);
    auto decoded = decode_public_key(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->key_id, pair.public_key.key_id);
    EXPECT_EQ(decoded->key, pair.public_key.key);
}

TEST(Minisign, KeyIdIsPrintedAsMinisignPrintsIt) {
    MinisignTool tool;
    auto keys = tool.generate();
    auto key = parse_public_key_file(keys.public_key_file);
    ASSERT_TRUE(key);
    EXPECT_NE(keys.public_key_file.find("minisign public key " + key_id_text(key->key_id)), std::string::npos)
        << keys.public_key_file;
}

TEST(Minisign, RefusesWhatWasNotSignedByThisKeyForThisPackage) {
    auto pair = generate_key_pair();
    auto other = generate_key_pair();
    auto impostor = generate_key_pair();
    // With this id the impostor's signature passes the id comparison and has to fail at the
    // signature itself.
    impostor.secret_key.key_id = pair.public_key.key_id;  // claims the key id of ours
    auto pub = public_key_file(pair.public_key);
    auto good = sign(pair.secret_key, bytes_of(package), comment);

    struct Case {
        const char* name;
        std::string signature;
        std::string data;
        std::string description;
    };
    std::string flipped_package = package;
    // Byte 7 is the first 'l' of "pellan", which becomes 'L'.
    flipped_package[7] ^= 0x20;
    // The description shows which check refused a case. Byte 40 of the signature line is byte 30
    // of the signature, after 2 algorithm and 8 id bytes. The edited comment changes its first
    // "1.3.0", the one in the file name, so the refusal doesn't depend on the version field.
    // Marked as legacy, a prehashed signature is checked against the package itself, though its
    // digest was signed.
    const Case cases[] = {
        {"flipped package byte", good, flipped_package, "The signature verification failed"},
        {"truncated package", good, package.substr(0, package.size() - 1), "The signature verification failed"},
        {"flipped signature byte", edit_line(good, 1, [](std::string l) { return flip_encoded_byte(l, 40); }), package,
         "The signature verification failed"},
        {"flipped global signature byte", edit_line(good, 3, [](std::string l) { return flip_encoded_byte(l, 3); }),
         package, "The signature of the trusted comment does not verify"},
        {"edited trusted comment",
         edit_line(good, 2, [](std::string l) { return l.replace(l.find("1.3.0"), 5, "1.4.0"); }), package,
         "The signature of the trusted comment does not verify"},
        {"another key", sign(other.secret_key, bytes_of(package), comment), package,
         "The signature was created with a different key than the one provided"},
        {"same key id, another key", sign(impostor.secret_key, bytes_of(package), comment), package,
         "The signature verification failed"},
        {"prehashed marked legacy", edit_line(good, 1, [](std::string l) { return flip_encoded_byte(l, 1, 0x20); }),
         package, "The signature verification failed"},  // "ED" becomes "Ed"
    };
    for (const auto& c : cases) {
        auto result = verify_files(pub, c.signature, c.data);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, ErrorKind::Minisign) << c.name;
        EXPECT_EQ(result.error().description, c.description) << c.name;
    }
}

TEST(Minisign, MalformedFilesAreMinisignErrors) {
    auto pair = generate_key_pair();
    auto good = sign(pair.secret_key, bytes_of(package), comment);
    auto pub = public_key_file(pair.public_key);
    // Dropping four characters removes one whole base64 group: the line still decodes, to 71 bytes
    // instead of 74, and fails on its length. "AAAA" likewise decodes to 3 bytes, not 64.
    const std::string signatures[] = {
        "",
        "untrusted comment: x\n",
        good.substr(good.find('\n') + 1),                                           // no untrusted comment line
        edit_line(good, 2, [](std::string l) { return l.substr(8); }),              // no "trusted comment: "
        edit_line(good, 1, [](std::string l) { return l.substr(4); }),              // signature line too short
        edit_line(good, 1, [](std::string l) { return "!" + l.substr(1); }),        // not base64
        edit_line(good, 1, [](std::string l) { return flip_encoded_byte(l, 0); }),  // algorithm "DD"
        edit_line(good, 3, [](std::string) { return std::string("AAAA"); }),        // global signature too short
    };
    for (const auto& s : signatures) {
        auto parsed = parse_signature_file(s);
        ASSERT_FALSE(parsed) << s;
        EXPECT_EQ(parsed.error().kind, ErrorKind::Minisign) << s;
    }
    // The shortened key line still decodes too, to 39 bytes instead of 42.
    const std::string keys[] = {
        "", pub.substr(pub.find('\n') + 1), edit_line(pub, 1, [](std::string l) { return l.substr(4); }),
        edit_line(pub, 1, [](std::string l) { return flip_encoded_byte(l, 1); }),  // algorithm "Ee"
    };
    for (const auto& k : keys) {
        auto parsed = parse_public_key_file(k);
        ASSERT_FALSE(parsed) << k;
        EXPECT_EQ(parsed.error().kind, ErrorKind::Minisign) << k;
    }
}

TEST(Minisign, CarriesWindowsLineEnds) {
    auto pair = generate_key_pair();
    auto sig = sign(pair.secret_key, bytes_of(package), comment);
    std::string crlf;
    // Only the signature file gets "\r\n". If the "\r" stayed on the trusted comment, the global
    // signature would no longer match.
    for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(verify_files(public_key_file(pair.public_key), crlf, package));
}

TEST(Minisign, OuterEncodingTellsBase64FromText) {
    struct Case {
        std::string text;
        ErrorKind kind;
    };
    auto pair = generate_key_pair();
    // Each kind belongs to one stage: base64, then UTF-8, then the file's lines. The '!' is
    // outside the base64 alphabet, while blanks alone would be skipped. The byte 0xFF never occurs
    // in UTF-8. A key file has two lines where a signature file needs four.
    const Case cases[] = {
        {"not base64 at all!", ErrorKind::Base64},
        {"dW50cnVzdGVk=", ErrorKind::Base64},  // bad padding
        {base64_encode(std::string("\xff\xfe\x80 untrusted", 13)), ErrorKind::SignatureText},
        {base64_encode(std::string("just some text\n")), ErrorKind::Minisign},
        {base64_encode(public_key_file(pair.public_key)), ErrorKind::Minisign},  // a key is not a signature
    };
    for (const auto& c : cases) {
        auto parsed = decode_signature(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().kind, c.kind) << c.text;
    }
    auto sig = sign(pair.secret_key, bytes_of(package), comment);
    auto wrapped = base64_encode(sig);
    wrapped.insert(20, "\n");  // line-wrapped base64 still reads
    EXPECT_TRUE(decode_signature(wrapped));
}

TEST(SignedVersion, IsTheFirstVersionFieldOfTheTrustedComment) {
    EXPECT_EQ(signed_version("timestamp:1\tversion:1.2.3\tversion:9.9.9"), "1.2.3");
    // An empty version still counts as named: check_signed_version compares it instead of treating
    // it as absent.
    EXPECT_EQ(signed_version("version:"), "");
    EXPECT_EQ(signed_version("file:version:1.2.3"), std::nullopt);  // the field must begin with it
    EXPECT_EQ(signed_version("timestamp:1 version:1.2.3"), std::nullopt);
    EXPECT_EQ(signed_version(""), std::nullopt);
}

TEST(SignedVersion, MustMatchTheAnnouncedVersion) {
    struct Case {
        const char* comment;
        const char* announced;
        bool required;
        std::optional<ErrorKind> failure;
    };
    // `failure` is the expected kind, or none when the check must pass. The blank in
    // "version:1.2.3 " belongs to the field and isn't trimmed, so that row has to fail.
    const Case cases[] = {
        {"version:1.2.3", "1.2.3", true, std::nullopt},
        {"version:v1.2.3", "1.2.3", true, std::nullopt},  // the same semantic version
        {"version:1.2.3", "vv1.2.3", true, std::nullopt},
        {"version:1.2.3-rc.1", "1.2.3-rc.1", true, std::nullopt},
        {"version:1.2.4", "1.2.3", true, ErrorKind::SignedVersionDiffers},
        {"version:1.2.3-rc.1", "1.2.3", true, ErrorKind::SignedVersionDiffers},
        {"version:1.2.3+a", "1.2.3+b", true, ErrorKind::SignedVersionDiffers},  // build parts count here
        {"version:1.2", "v1.2", true, ErrorKind::SignedVersionDiffers},         // neither parses: texts differ
        {"version:1.2", "1.2", true, std::nullopt},
        {"version:1.2.3 ", "1.2.3", true, ErrorKind::SignedVersionDiffers},
        {"timestamp:1", "1.2.3", true, ErrorKind::NoSignedVersion},
        {"timestamp:1", "1.2.3", false, std::nullopt},
        {"version:1.2.4", "1.2.3", false, ErrorKind::SignedVersionDiffers},  // a named version is always checked
    };
    for (const auto& c : cases) {
        auto result = check_signed_version(c.comment, c.announced, c.required);
        EXPECT_EQ(result.has_value(), !c.failure) << c.comment << " vs " << c.announced;
        // Both are tested before they are read; a disagreement between them has already been
        // reported by the line above.
        if (!result && c.failure) {
            EXPECT_EQ(result.error().kind, *c.failure) << c.comment;
        }
    }
    // The message quotes the signed text as written, "v" included, not the parsed version.
    EXPECT_EQ(check_signed_version("version:v2.0.0", "1.9.0", true).error().description,
              "The update was signed for version v2.0.0 but the update endpoint announced version 1.9.0. The "
              "endpoint response may have been tampered with to force installing a different release.");
}

}  // namespace
}  // namespace pellan::updater
