/*
 * Runs the same texts through both readers, then checks the duplicate error, member order and the
 * two writers. In the table the readers differ over repeated members alone; syntax errors, bad
 * UTF-8 and excess depth fail in both.
 */
#include "shell/app/strict_json.h"

#include <gtest/gtest.h>

namespace shell::app {
namespace {

TEST(StrictJson, RefusesWhatTheLenientReaderWouldTake) {
    struct Case {
        std::string text;
        bool strict_ok;
        bool lenient_ok;
    };
    // The 64 and 65 bracket pairs lie on either side of the depth limit. The 100000 open brackets
    // must end in an error, not in an exhausted stack.
    const Case cases[] = {
        {R"({"a": 1, "b": {"c": [true, null, "x"]}})", true, true},
        {R"({"a": 1, "a": 2})", false, true},
        {R"({"o": {"k": 1, "k": 1}})", false, true},
        {R"([{"k": 1}, {"k": 2}])", true, true},  // the same key in two objects
        {R"({"a": 1} )", true, true},
        {R"({"a": 1} {"b": 2})", false, false},
        {"{\"a\": \"\xff\"}", false, false},
        {std::string(64, '[') + std::string(64, ']'), true, true},
        {std::string(65, '[') + std::string(65, ']'), false, false},
        {std::string(100000, '['), false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // The cut keeps a failure message readable for the very long inputs.
        EXPECT_EQ(parse_strict_json(c.text).has_value(), c.strict_ok) << c.text.substr(0, 40);
        EXPECT_EQ(parse_lenient_json(c.text).has_value(), c.lenient_ok) << c.text.substr(0, 40);
    }
    EXPECT_EQ(parse_strict_json(R"({"a": 1, "a": 2})").error(), "duplicate field `a`");
    EXPECT_EQ((*parse_lenient_json(R"({"a": 1, "a": 2})"))["a"], 2);
    EXPECT_EQ(parse_strict_json(R"({"z": 1, "a": [2]})")->dump(), R"({"z":1,"a":[2]})");  // member order kept
}

TEST(StrictJson, PrettyFormAndUnserialisableText) {
    Json j = Json::object();
    j["language"] = "fr";
    j["nested"] = Json::array({1, "é"});
    EXPECT_EQ(to_pretty_json(j).value(),
              "{\n  \"language\": \"fr\",\n  \"nested\": [\n    1,\n    \"é\"\n  ]\n}");
    // 0xC3 opens a two-byte UTF-8 sequence that never gets its second byte.
    j["bad"] = std::string("\xc3");
    EXPECT_FALSE(to_pretty_json(j));
    EXPECT_FALSE(to_compact_json(j));
}

}  // namespace
}  // namespace shell::app
