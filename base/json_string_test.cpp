/*
 * Checks the escaper against JSON written out by hand, with all five short escapes switched on.
 * The tests vary one thing each: the kind of byte, its place in the text, and a length beyond one
 * chunk of input. Since append_json_string and put_json_string share one inner loop, only the
 * first test calls both.
 */
#include "base/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

constexpr JsonEscapes escapes = json_escapes("\b\t\n\f\r");

std::string json_of(std::string_view text) {
    OutputBuffer out;
    append_json_string(out, text, escapes);
    return out.str();
}

TEST(JsonString, EscapesOfEachKindOfByte) {
    // The text that begins with a zero byte passes its length, 4, because a plain literal would
    // end at that byte. The last row holds bytes from 0x7F up, even an invalid UTF-8 one, which
    // must come out unchanged.
    const struct {
        std::string_view text, json;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string_view("\0\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
        {" \x7f\xC3\xA9\xff/", "\" \x7f\xC3\xA9\xff/\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_of(c.text), c.json) << c.text;
        // The same written at a pointer, in exactly the room it asks for.
        std::string room(json_string_room(c.text.size()), '\0');
        const char* end = put_json_string(room.data(), c.text, escapes);
        EXPECT_EQ(std::string_view(room.data(), end), c.json) << c.text;
    }
}

// A byte that needs an escape is found wherever it sits in a word, and bytes just outside the
// escaped range are not taken for it.
TEST(JsonString, SpecialByteAtEveryOffset) {
    // With SSE2 these 36 bytes are two 16-byte blocks and four single bytes. The scan restarts
    // behind each escape, so an escape at offset 10 leaves 25 bytes: a block, an 8-byte word and
    // one byte.
    const std::string base = "abcdefghijklmnopqrstuvwxyz0123456789";
    const struct {
        char byte;
        std::string_view json;
    } bytes[] = {{'\0', "\\u0000"}, {'\x1f', "\\u001f"}, {'"', "\\\""}, {'\\', "\\\\"},
                 {'\n', "\\n"},     {' ', " "},          {'!', "!"},    {'#', "#"},
                 {'\x7f', "\x7f"},  {'\x80', "\x80"},    {'[', "["},    {']', "]"}};
    for (const auto& b : bytes) {
        for (std::size_t at = 0; at < base.size(); ++at) {
            std::string text = base;
            text[at] = b.byte;
            const std::string expected =
                "\"" + base.substr(0, at) + std::string(b.json) + base.substr(at + 1) + "\"";
            EXPECT_EQ(json_of(text), expected) << "byte " << int(b.byte) << " at " << at;
        }
    }
}

TEST(JsonString, LongTextWithEscapesAcrossItsChunks) {
    std::string text, expected = "\"";
    // The input is taken 4096 bytes at a time, so this makes five chunks. Byte 4095 is a multiple
    // of 7, which puts a tab at the very end of the first.
    for (int i = 0; i < 20000; ++i) {
        const bool escaped = i % 7 == 0;
        text.push_back(escaped ? '\t' : static_cast<char>('a' + i % 26));
        expected += escaped ? "\\t" : std::string(1, static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(json_of(text), expected + "\"");
}

}  // namespace
}  // namespace base
