/*
 * Exercises the JSON parsers with texts that are nested too deeply, repeat keys or begin with a
 * byte-order mark. Most inputs are built in memory, up to 100,000 levels deep, and each result is
 * compared through its compact written form. The lists kept beside the value, of left-out members
 * and of keys as written, are checked separately.
 */
#include "app/src/common/json_text.h"

#include <gtest/gtest.h>

namespace pellan {
namespace {

// nested(2, "1") gives "[[1]]"; with no inner text the innermost array is empty.
std::string nested(int depth, std::string_view inner = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(depth), ']');
}

struct FileCase {
    std::string name;
    std::string text;
    std::string value;  // compact form; empty: the parse fails
    std::vector<std::string> too_deep;
    bool byte_order_mark = false;
};

TEST(ParseJsonFile, DeepMembersAreLeftOutAndAByteOrderMarkIsPassedOver) {
    // The member's arrays open at depths 1 to 255, since the enclosing object is depth 0. One more
    // level would open at depth 256 and be refused.
    const std::string deepest_allowed = nested(max_file_nesting - 1);
    const FileCase cases[] = {
        {"plain", R"({"theme":"dark"})", R"({"theme":"dark"})", {}},
        {"byte-order mark", "\xEF\xBB\xBF{\"fontSize\":18}", R"({"fontSize":18})", {}, true},
        {"byte-order mark, then white space", "\xEF\xBB\xBF \n[]", "[]", {}, true},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "", {}},
        {"as deep as allowed", "{\"a\":" + deepest_allowed + "}", "{\"a\":" + deepest_allowed + "}", {}},
        {"one member too deep", "{\"globals\":" + nested(100'000) + ",\"theme\":\"dark\"}", R"({"theme":"dark"})",
         {"globals"}},
        {"too deep, then written again", "{\"globals\":" + nested(300) + ",\"globals\":\"a\"}", R"({"globals":"a"})",
         {}},
        {"written, then too deep", "{\"globals\":\"a\",\"globals\":" + nested(300) + "}", "{}", {"globals"}},
        {"a top-level array too deep", nested(100'000), "", {}},
        {"unclosed nesting", "{\"a\":" + std::string(100'000, '['), "", {}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json_file(c.text);
        // No successful parse prints as an empty text, so an empty `value` is free to mark the
        // cases that must fail.
        if (c.value.empty()) {
            EXPECT_FALSE(parsed) << c.name;
            continue;
        }
        // Stops the whole test on a failure, because `parsed->value` below would throw. The error
        // text is evaluated only in that case.
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
        EXPECT_EQ(to_compact_json(parsed->value), c.value) << c.name;
        EXPECT_EQ(parsed->too_deep, c.too_deep) << c.name;
        EXPECT_EQ(parsed->byte_order_mark, c.byte_order_mark) << c.name;
    }
}

TEST(ParseJsonFile, DeepObjectsAsMembersAreLeftOutToo) {
    std::string deep = "{\"keep\":1,\"deep\":";
    for (int i = 0; i < 100'000; ++i) deep += "{\"k\":";
    deep += "null";
    for (int i = 0; i < 100'000; ++i) deep += "}";
    deep += "}";
    auto parsed = parse_json_file(deep);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(to_compact_json(parsed->value), R"({"keep":1})");
    EXPECT_EQ(parsed->too_deep, std::vector<std::string>{"deep"});
    // "deep" is still listed: a key is recorded when it is read, before its value turns out too
    // deep.
    EXPECT_EQ(parsed->keys, (std::vector<std::string>{"keep", "deep"}));
}

TEST(ParseJsonFile, KeysAsWrittenRepeatsIncluded) {
    auto parsed = parse_json_file(R"({"b":1,"a":{"b":2},"b":3})");
    ASSERT_TRUE(parsed);
    // The inner "b" is missing because only keys at depth 1 are recorded.
    EXPECT_EQ(parsed->keys, (std::vector<std::string>{"b", "a", "b"}));
    // The repeated key keeps its first place and takes its last value.
    EXPECT_EQ(to_compact_json(parsed->value), R"({"b":3,"a":{"b":2}})");
}

TEST(ParseJson, AByteOrderMarkIsRefused) {
    EXPECT_FALSE(parse_json("\xEF\xBB\xBF{}"));
}

}  // namespace
}  // namespace pellan
