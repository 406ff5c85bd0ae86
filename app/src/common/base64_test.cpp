// The encoder against the test vectors of RFC 4648, bytes that are not text, and padding.
#include "app/src/common/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellan {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
    struct Case {
        std::string_view bytes;
        std::string_view encoded;
    } cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.encoded) << c.bytes;
}

TEST(Base64, EncodesEveryByteWithTheStandardAlphabet) {
    const std::vector<std::uint8_t> bytes{0x00, 0xfb, 0xff, 0xfe, 0x3e, 0x3f};
    EXPECT_EQ(base64_encode(bytes), "APv//j4/");
    EXPECT_EQ(base64_encode(std::string_view("\0\n", 2)), "AAo=");
}

}  // namespace
}  // namespace pellan
