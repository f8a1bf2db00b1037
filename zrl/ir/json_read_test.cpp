/*
 * Checks the JSON reading core through two small records and through direct calls on JsonReader.
 * Documents go through read_doc, which reads an Outer and its nested Inner records by the
 * descriptors kOuter and kInner, then demands the end of the text and gives back the error string,
 * empty on success. The case table compares that string whole, so a change of wording or of the
 * place of an error makes a test fail. The remaining tests look at decoded values, rounding, runs
 * of bytes, the nesting budget and the descriptions used in messages. Each text gets a fresh
 * JsonReader, since a reader views its text and keeps its position and first error.
 */
#include "zrl/ir/json_read.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "base/decimal.h"
#include "tests/support/case_names.h"
#include "zrl/ir/json_read_record.h"

namespace zrl::ir::core_test {

// The required and optional kinds of presence in one record. Without a label the object form
// {"id": 1} is accepted, but the array form [1] fails with "invalid length 1", because an optional
// member must be given there, if need be as null.
struct Inner {
    uint32_t id = 0;
    std::optional<std::string> label;
};

// One field for each kind of value reader used here: a list of records, an optional float, a list
// of strings, a u16 and a boolean. The u32 reader is reached through Inner.
struct Outer {
    std::vector<Inner> inners;
    std::optional<double> x;
    std::vector<std::string> names;
    uint16_t mass = 0;
    bool flag = false;
};

// Neither descriptor sets refuse_unknown, so members with other names are skipped; the cases with
// "Meta", "u" and "idx" depend on that.
constexpr RecordSpec<Inner, 2> kInner{
    "struct Inner",
    "struct Inner with 2 elements",
    {{member<&Inner::id>("id", Presence::required), member<&Inner::label>("label", Presence::optional)}}};

// With every member defaulted, both {} and [] are complete documents. The order here fixes the
// positions of the array form, as in [[], null, [], 0, false], and the name that next_member tries
// first, so reordering the members changes what the cases test.
constexpr RecordSpec<Outer, 5> kOuter{
    "struct Outer",
    "struct Outer with 5 elements",
    {{member<&Outer::inners>("inners", Presence::defaulted), member<&Outer::x>("x", Presence::defaulted),
      member<&Outer::names>("names", Presence::defaulted), member<&Outer::mass>("mass", Presence::defaulted),
      member<&Outer::flag>("flag", Presence::defaulted)}}};

// Lets the list reader handle a vector of Inner: its call of read_value for an element finds this
// overload by argument-dependent lookup, so it has to stay in the namespace of Inner.
bool read_value(JsonReader& r, Inner& out) {
    return read_record(r, kInner, out);
}

// Reads a document whose root is an Outer; gives "" or the error text.
std::string read_doc(std::string_view text, Outer* out = nullptr) {
    // The reader keeps a view of the text, so the caller's characters must outlive this call.
    JsonReader r(text);
    Outer value;
    // The end of the document is looked at after the record succeeded, so a failure inside the
    // record is never replaced by "trailing characters". The caller's record is written on success
    // alone.
    if (!read_record(r, kOuter, value) || !r.end_document()) return r.error().text();
    if (out != nullptr) *out = std::move(value);
    return "";
}

struct Case {
    const char* text;
    const char* error;  // "" for success
};

class CoreCases : public ::testing::TestWithParam<Case> {};

TEST_P(CoreCases, GivesExpectedError) {
    const Case& c = GetParam();
    EXPECT_EQ(read_doc(c.text), c.error) << c.text;
}

const std::vector<Case> kDocumentsCoreCases = {
    Case{"", "EOF while parsing a value at line 1 column 0"},
    Case{"   ", "EOF while parsing a value at line 1 column 3"}, Case{"{}", ""}, Case{"[]", ""},
    Case{"{}  \n\r\n\t", ""}, Case{"{} x", "trailing characters at line 1 column 4"},
    Case{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    Case{"5", "invalid type: integer `5`, expected struct Outer at line 1 column 1"},
    Case{"\"a\\\"b\"", "invalid type: string \"a\\\"b\", expected struct Outer at line 1 column 6"},
    Case{"{\"x\": 1, \"x\": 2}", "duplicate field `x` at line 1 column 12"},
    Case{"{\"x\": 1,\n \"x\"  \n : 2}", "duplicate field `x` at line 3 column 1"}, Case{"{\"x\": null}", ""},
    Case{"{\"x\": nul}", "expected ident at line 1 column 10"},
    Case{"{\"x\": nu", "EOF while parsing a value at line 1 column 8"},
    Case{"{\"x\": \"1\"}", "invalid type: string \"1\", expected f64 at line 1 column 9"},
    Case{"{\"x\": 1e400}", "number out of range at line 1 column 11"}, Case{"{\"x\": 1e-400}", ""},
    Case{"{\"x\": 1e99999999999}", "number out of range at line 1 column 18"},
    Case{"{\"x\": 0e99999999999}", ""}, Case{"{\"x\": 01}", "invalid number at line 1 column 8"},
    Case{"{\"x\": -x}", "invalid number at line 1 column 8"},
    Case{"{\"x\": 1.}", "invalid number at line 1 column 9"},
    Case{"{\"x\": 1e}", "invalid number at line 1 column 9"},
    Case{"{\"x\": 1.", "EOF while parsing a value at line 1 column 8"},
    Case{"{\"x\": -", "EOF while parsing a value at line 1 column 7"},
    Case{"{\"x\": 1e+", "EOF while parsing a value at line 1 column 9"},
    Case{"{\"inners\": {}}", "invalid type: map, expected a sequence at line 1 column 11"},
    Case{"{\"inners\": null}", "invalid type: null, expected a sequence at line 1 column 15"},
    Case{"{\"inners\": [{\"label\": \"a\"}]}", "missing field `id` at line 1 column 26"},
    Case{"{\"inners\": [[1]]}",
         "invalid length 1, expected struct Inner with 2 elements at line 1 column 15"},
    Case{"{\"inners\": [[1, null]]}", ""},
    Case{"{\"inners\": [[1, null, 3]]}", "trailing characters at line 1 column 23"},
    Case{"{\"inners\": [[1, null,]]}", "trailing comma at line 1 column 22"},
    Case{"{\"names\": [\"a\",]}", "trailing comma at line 1 column 16"},
    Case{"{\"inners\": [{\"id\": -1}]}", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
    Case{"{\"inners\": [{\"id\": 4294967296}]}",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
    Case{"{\"inners\": [{\"id\": 3.0}]}",
         "invalid type: floating point `3.0`, expected u32 at line 1 column 22"},
    Case{"{\"inners\": [{\"id\": -0}]}",
         "invalid type: floating point `-0.0`, expected u32 at line 1 column 21"},
    Case{"{\"inners\": [{\"id\": 1e2}]}",
         "invalid type: floating point `100.0`, expected u32 at line 1 column 22"},
    Case{"{\"mass\": 65535}", ""},
    Case{"{\"mass\": 65536}", "invalid value: integer `65536`, expected u16 at line 1 column 14"},
    Case{"{\"mass\": 1e1}", "invalid type: floating point `10.0`, expected u16 at line 1 column 12"},
    Case{"{\"flag\": 1}", "invalid type: integer `1`, expected a boolean at line 1 column 10"},
    Case{"{\"flag\": tru}", "expected ident at line 1 column 13"},
    Case{"{\"names\": [null]}", "invalid type: null, expected a string at line 1 column 15"},
    Case{"{\"names\": [\"a\tb\"]}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
    Case{"{\"names\": [\"\\q\"]}", "invalid escape at line 1 column 14"},
    Case{"{\"names\": [\"\\u12g4\"]}", "invalid escape at line 1 column 17"},
    Case{"{\"names\": [\"\\udc00\"]}", "lone leading surrogate in hex escape at line 1 column 18"},
    Case{"{\"names\": [\"\\ud800x\"]}", "unexpected end of hex escape at line 1 column 19"},
    Case{"{\"names\": [\"\\ud800\\u0041\"]}", "lone leading surrogate in hex escape at line 1 column 24"},
    Case{"{\"names\": [\"abc", "EOF while parsing a string at line 1 column 15"},
    Case{"{\"x\" 1}", "expected `:` at line 1 column 6"},
    Case{"{\"x\": 1 \"y\"}", "expected `,` or `}` at line 1 column 9"},
    Case{"{\"x\": 1,}", "trailing comma at line 1 column 9"},
    Case{"{1: 2}", "key must be a string at line 1 column 2"},
    Case{"{", "EOF while parsing an object at line 1 column 1"},
    Case{"{\"x\": 1,", "EOF while parsing a value at line 1 column 8"},
    Case{"[[], null, [], 0, false, 7]", "trailing characters at line 1 column 26"},
    Case{"[[], null, [], 0, false,]", "trailing comma at line 1 column 25"},
    Case{"[[] []]", "expected `,` or `]` at line 1 column 5"},
    Case{"[", "EOF while parsing a list at line 1 column 1"},
    // Unknown members are skipped whatever they hold, but must be well-formed.
    Case{"{\"Meta\": {\"a\": [1, {\"b\": [[[]]]}, \"\\ud800\"], \"c\": -1.5e3}, \"zz\": 1e400}", ""},
    Case{"{\"u\": [1,]}", "expected value at line 1 column 10"},
    Case{"{\"u\": {\"a\": 1,}}", "key must be a string at line 1 column 15"},
    Case{"{\"u\": [1 2]}", "expected `,` or `]` at line 1 column 10"},
    Case{"{\"u\": {\"a\" 1}}", "expected `:` at line 1 column 12"},
    Case{"{\"u\": [{}, {\"a\": 1}", "EOF while parsing a list at line 1 column 19"},
    Case{"{\"u\": 01}", "invalid number at line 1 column 8"},
    Case{"{\"u\": \"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
    // A member name with an escape matches its decoded form.
    Case{"{\"\\u0078\": 1, \"x\": 2}", "duplicate field `x` at line 1 column 17"},
    // Names that begin like the member due next, or that it begins, are other names.
    Case{"{\"inners\": [{\"idx\": 1, \"i\": 2, \"id\": 3}], \"inner\": 4, \"x\": 5}", ""},
    Case{"{\"inners\": [{\"idx\": 1}]}", "missing field `id` at line 1 column 22"},
    Case{"{\"inners\": [{\"i\\u0064\": 1, \"id\": 2}]}", "duplicate field `id` at line 1 column 31"}};

// Every row runs as a test of its own, so one failing document does not hide the others.
INSTANTIATE_TEST_SUITE_P(Documents, CoreCases, ::testing::ValuesIn(kDocumentsCoreCases),
                         test_support::named_by(kDocumentsCoreCases, &Case::text));

TEST(JsonReaderCore, DecodesEscapesAndSurrogates) {
    Outer out;
    ASSERT_EQ(read_doc(R"({"names": ["a\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "plain"]})", &out), "");
    ASSERT_EQ(out.names.size(), 3u);
    EXPECT_EQ(out.names[0], "a\"\\/\b\f\n\r\t");
    // The pair d83d de00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is four bytes in
    // UTF-8; 00e9 gives two.
    EXPECT_EQ(out.names[1], "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(out.names[2], "plain");
}

TEST(JsonReaderCore, ReadsFloatsCorrectlyRounded) {
    struct Number {
        const char* text;
        double value;
    };
    // Values at the edges of the double: 9007199254740993 is 2^53 + 1, halfway between two
    // doubles, and goes to the even one below. The next two lie one past the ranges of unsigned
    // and signed 64-bit integers. The others include a value just under the smallest normal
    // double, the largest finite double and the smallest subnormal.
    const Number numbers[] = {
        {"0.1", 0.1},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"9007199254740993", 9007199254740992.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775809", -9223372036854775808.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"4.9e-324", 4.9e-324},
        {"123456789012345678901234567890e-10", 12345678901234567890.1234567890},
        {"0.30000000000000004", 0.30000000000000004},
    };
    for (const Number& n : numbers) {
        Outer out;
        const std::string text = std::string("{\"x\": ") + n.text + "}";
        ASSERT_EQ(read_doc(text, &out), "") << n.text;
        // The field is an optional, and an absent one equals no number, so this also checks that
        // the member was read at all.
        EXPECT_EQ(out.x, n.value) << n.text;
    }
    Outer neg;
    ASSERT_EQ(read_doc("{\"x\": -1e-400}", &neg), "");
    ASSERT_TRUE(neg.x.has_value());
    // Minus zero compares equal to zero, so the sign that must survive the underflow needs the
    // separate check below.
    EXPECT_EQ(*neg.x, 0.0);
    EXPECT_TRUE(std::signbit(*neg.x));
}

// Short decimals take a quicker way than long ones; both must give the nearest double, bit
// for bit, on either side of the quick way's limits (2^53 as digits, powers of ten to 22).
TEST(JsonReaderCore, ShortAndLongDecimalsAgree) {
    // Calls read_number directly, which expects the position at a '-' or a digit, so samples carry
    // no leading space. They also need a point or an exponent: plain digits such as 12 would be
    // read as an integer kind and fail the check. EXPECT is used because ASSERT cannot return from
    // a function that gives a value.
    const auto read = [](const std::string& text) {
        JsonReader r(text);
        JsonNumber number;
        EXPECT_TRUE(r.read_number(number)) << text;
        EXPECT_EQ(number.kind, JsonNumber::Kind::floating) << text;
        return number.float_value;
    };
    // Compares bit patterns, not values, so that a zero with the wrong sign counts as a
    // difference.
    const auto agree = [&](const std::string& text) {
        EXPECT_EQ(std::bit_cast<uint64_t>(read(text)), std::bit_cast<uint64_t>(base::decimal_to_double(text)))
            << text;
    };
    // 1e22 and 1e23 stand on both sides of the last power of ten a double holds exactly: 5^22 is
    // below 2^53, 5^23 is above it. The samples around 9007199254740992 do the same for the
    // digits.
    for (const char* text : {"0.0",
                             "-0.0",
                             "1.0",
                             "0.001",
                             "2e-05",
                             "288.15",
                             "-3.4",
                             "9007199254740992.0",
                             "9007199254740993.0",
                             "900719925474099.3",
                             "9007199254740993e-1",
                             "1e22",
                             "1e23",
                             "1.5e21",
                             "1e-22",
                             "1e-23",
                             "12345678901234567.0",
                             "1234567890123456789.0",
                             "12345678901234567890.0",
                             "0.0000000000000000000001",
                             "0.1e-21",
                             "4.35e+2",
                             "123456789012345678e-30"}) {
        agree(text);
    }
    // The comparison above would also pass if both conversions lost the sign, so it is checked
    // here by itself.
    EXPECT_TRUE(std::signbit(read("-0.0")));
    // A deterministic sweep of decimals with up to 18 digits and exponents around the limits.
    uint64_t state = 0x9E3779B97F4A7C15u;
    // An xorshift generator: the fixed start repeats the same samples in every run. The state must
    // not start at zero, or it would stay zero.
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        const uint64_t digits = next() % 1000000000000000000u;
        std::string text = std::to_string(digits);
        // The number of digits after the point, from 0 to one less than the digits there are. With
        // 1234, a 1 gives 123.4, and a 0 gives "1234.", which the step below completes to 1234.0
        // because the grammar wants a digit after the point.
        const size_t point = next() % text.size();
        text.insert(text.size() - point, ".");
        if (text.front() == '.') text.insert(0, "0");
        if (text.back() == '.') text.push_back('0');
        // About half the samples get an exponent from -30 to 29. The cast comes before the
        // subtraction because an unsigned 4 - 30 would wrap around instead of giving -26.
        if (next() % 2 == 0) text += "e" + std::to_string(static_cast<int>(next() % 60) - 30);
        agree(text);
    }
}

// Runs of plain string bytes and of white space are taken in blocks: a byte that ends a run
// is found at every position of a block and across blocks, whatever the run's length.
TEST(JsonReaderCore, RunsEndAtEveryPosition) {
    for (size_t length = 0; length <= 40; ++length) {
        for (size_t at = 0; at <= length; ++at) {
            std::string plain(length, 'a');
            // Replaces two bytes by two, so the length stays as the loop set it. With the stop at
            // 2 the pair is cut between head and tail, and the checks below then expect its bytes
            // to come through unchanged.
            if (length > 3) plain.replace(1, 2, "\xC3\xA9");  // bytes above 0x7F are plain
            const std::string head = plain.substr(0, at);
            const std::string tail = plain.substr(at);
            SCOPED_TRACE(::testing::Message() << "length " << length << ", stop at " << at);

            // The reader views its text, which must outlive it.
            const std::string with_escape = "\"" + head + "\\n" + tail + "\"";
            BufferedValue escaped;
            JsonReader r1(with_escape);
            ASSERT_TRUE(r1.buffer_value(escaped)) << r1.error().text();
            EXPECT_EQ(escaped.text, head + "\n" + tail);

            // 0x1F is the highest control byte, right below the space. The opening quote is column
            // 1 and the head fills columns 2 to at + 1, so the error is due at at + 2.
            const std::string with_control = "\"" + head + "\x1F" + tail + "\"";
            BufferedValue control;
            JsonReader r2(with_control);
            EXPECT_FALSE(r2.buffer_value(control));
            EXPECT_EQ(r2.error().text(),
                      "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                          std::to_string(at + 2));

            const std::string with_quote = "\"" + head + "\"" + tail;
            BufferedValue ended;
            JsonReader r3(with_quote);
            ASSERT_TRUE(r3.buffer_value(ended));
            EXPECT_EQ(ended.text, head);
            // The opening quote, the head and the closing quote are consumed; the tail stays
            // unread, which is why the end of the document is not asked for here.
            EXPECT_EQ(r3.position(), at + 2);

            // The line break moves through the run of spaces. It also keeps the run off the
            // shortcut of peek_ws, which takes one space directly before a token, so longer
            // skipping is what gets tested. The same run follows the 7 to test the end of the
            // document.
            const std::string spaces = std::string(at, ' ') + "\n" + std::string(length - at, ' ');
            const std::string spaced = spaces + "7" + spaces;
            JsonReader r4(spaced);
            BufferedValue seven;
            ASSERT_TRUE(r4.buffer_value(seven));
            EXPECT_EQ(seven.unsigned_value, 7u);
            EXPECT_TRUE(r4.end_document());
        }
    }
}

TEST(JsonReaderCore, NestingLimitCountsReadContainers) {
    // The root object and the list take two levels; each nested element list one more.
    // The inner values here are skipped, so they do not count.
    std::string deep = "{\"zz\": " + std::string(1000, '[') + std::string(1000, ']') + "}";
    // A thousand levels under an unknown name pass because skip_value neither recurses nor spends
    // the budget.
    EXPECT_EQ(read_doc(deep), "");

    // A buffered value counts every level it opens.
    for (int depth : {126, 127}) {
        std::string text(static_cast<size_t>(depth), '[');
        text += std::string(static_cast<size_t>(depth), ']');
        JsonReader r(text);
        BufferedValue v;
        const bool ok = r.buffer_value(v) && r.end_document();
        // The budget starts at 128 and enter fails when lowering it reaches 0, so 127 open levels,
        // which leave 1, are the most that can be read. Afterwards it must be back at 128: a path
        // that misses its leave would shrink the limit for the values that follow.
        if (depth == 127) {
            EXPECT_TRUE(ok) << r.error().text();
            EXPECT_EQ(r.budget(), 128);
        } else {
            EXPECT_TRUE(ok);
        }
    }
    std::string text(128, '[');
    JsonReader r(text);
    BufferedValue v;
    // The 128th bracket fails before it is consumed, and fail_after places the error just after
    // it, at column 128. The missing closing brackets are never reached.
    EXPECT_FALSE(r.buffer_value(v));
    EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReaderCore, BuffersValuesInTextOrder) {
    JsonReader r(R"({"b": [1, -2, 2.5, "s", null, true], "a": {}, "b": false})");
    BufferedValue v;
    ASSERT_TRUE(r.buffer_value(v)) << r.error().text();
    ASSERT_TRUE(v.is_object());
    // Both members named b are kept. Buffering does not refuse duplicates; read_content_record
    // does so later, for the names its descriptor knows.
    ASSERT_EQ(v.names, (std::vector<std::string>{"b", "a", "b"}));
    const BufferedValue& list = v.items[0];
    ASSERT_EQ(list.items.size(), 6u);
    EXPECT_EQ(describe_found(list.items[0]), "integer `1`");
    EXPECT_EQ(describe_found(list.items[1]), "integer `-2`");
    EXPECT_EQ(describe_found(list.items[2]), "floating point `2.5`");
    EXPECT_EQ(describe_found(list.items[3]), "string \"s\"");
    EXPECT_EQ(describe_found(list.items[4]), "null");
    EXPECT_EQ(describe_found(list.items[5]), "boolean `true`");
    EXPECT_EQ(describe_found(v.items[1]), "map");
    EXPECT_EQ(describe_found(list), "sequence");
}

// Integers keep their kind up to the edges of 64 bits; past them they are floating point.
TEST(JsonReaderCore, IntegersAtTheEdgesOf64Bits) {
    using Kind = JsonNumber::Kind;
    // The number of digits does not settle the kind: 18446744073709551615 is 2^64 - 1 and fits,
    // while the next number has as many digits and does not. For negative numbers the limit is
    // -2^63, so -18446744073709551615 becomes floating although its magnitude fits 64 unsigned
    // bits.
    const struct {
        const char* text;
        Kind kind;
        const char* described;
    } cases[] = {
        {"9999999999999999999", Kind::unsigned_integer, "integer `9999999999999999999`"},
        {"18446744073709551615", Kind::unsigned_integer, "integer `18446744073709551615`"},
        {"18446744073709551616", Kind::floating, "floating point `1.8446744073709552e19`"},
        {"99999999999999999999", Kind::floating, "floating point `1e20`"},
        {"-9223372036854775808", Kind::signed_integer, "integer `-9223372036854775808`"},
        {"-9223372036854775809", Kind::floating, "floating point `-9.223372036854776e18`"},
        {"-18446744073709551615", Kind::floating, "floating point `-1.8446744073709552e19`"},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        JsonNumber number;
        ASSERT_TRUE(r.read_number(number)) << c.text;
        EXPECT_EQ(number.kind, c.kind) << c.text;
        EXPECT_EQ(number.describe(), c.described) << c.text;
    }
}

TEST(JsonReaderCore, DescribesFoundValues) {
    // The float checks fix where the notation changes: 1e15 is written out with a trailing .0 and
    // 1e16 takes an exponent, while 0.00001 is written out and 1.5e-7 takes one.
    EXPECT_EQ(describe_float(1e100), "floating point `1e100`");
    EXPECT_EQ(describe_float(1.5e-7), "floating point `1.5e-7`");
    EXPECT_EQ(describe_float(1e15), "floating point `1000000000000000.0`");
    EXPECT_EQ(describe_float(1e16), "floating point `1e16`");
    EXPECT_EQ(describe_float(-0.0), "floating point `-0.0`");
    EXPECT_EQ(describe_float(0.00001), "floating point `0.00001`");
    EXPECT_EQ(describe_string("a\"b\\c\t\r\n"), "string \"a\\\"b\\\\c\\t\\r\\n\"");
    // The length is given because a string built from the literal alone would end at its zero
    // byte.
    EXPECT_EQ(describe_string(std::string("\0\x01", 2)), "string \"\\0\\u{1}\"");
    // The letter \xC3\xA9 is printed as it is, but \xC2\xA0, the no-break space U+00A0, is
    // escaped, so a character that looks like a plain space can be told apart in a message.
    EXPECT_EQ(describe_string("caf\xC3\xA9 \xC2\xA0"), "string \"caf\xC3\xA9 \\u{a0}\"");
}

}  // namespace zrl::ir::core_test
