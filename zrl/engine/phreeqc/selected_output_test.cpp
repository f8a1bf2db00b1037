/*
 * Runs the readers of PHREEQC output on small literal texts, and checks the failure messages,
 * exit-status texts and stderr tails that go with them. Several tests walk a table of inputs and
 * expected results, so a new case there is one more row. In the tables for rows and series, an
 * empty failure text means the read must succeed, and that field picks which checks run. Messages
 * are compared in full, so a change of wording or spacing must be made here as well.
 */
#include "zrl/engine/phreeqc/selected_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "base/temp_folder.h"
#include "zrl/engine/phreeqc/failure_messages.h"
#include "zrl/engine/phreeqc/phreeqc_process.h"

namespace zrl::engine {
namespace {

// Out-of-range magnitudes are numbers, not failures: 1e400 gives infinity and 1e-400 gives 0. A
// valid start is not enough, since "1e+", "1.2.3" and even "1 " with its trailing space give
// nothing.
TEST(SelectedOutput, Numbers) {
    struct Case {
        std::string_view field;
        std::optional<double> value;
    } cases[] = {
        {"1", 1.0},
        {"-2.5", -2.5},
        {"+3", 3.0},
        {"1e3", 1000.0},
        {"1.5E-2", 0.015},
        {"2.", 2.0},
        {".5", 0.5},
        {"0.000e+00", 0.0},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0.0},
        {"inf", HUGE_VAL},
        {"-Infinity", -HUGE_VAL},
        {"INF", HUGE_VAL},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"abc", std::nullopt},
        {"--1", std::nullopt},
        {"infin", std::nullopt},
        {"nan(1)", std::nullopt},
        {"1 ", std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = parse_selected_number(c.field);
        // Stops the test on a mismatch, so past this point a value in `v` means that `c.value` can
        // be read too.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.field;
        if (v) {
            EXPECT_EQ(*v, *c.value) << c.field;
        }
    }
    // NaN compares unequal to itself, so these spellings cannot stand in the table above and are
    // tested with isnan.
    for (std::string_view nan : {"nan", "NaN", "-nan", "NAN"})
        EXPECT_TRUE(std::isnan(parse_selected_number(nan).value()));
}

TEST(SelectedOutput, FieldsSplitAtUnicodeWhiteSpace) {
    // The bytes are a no-break space, an ideographic space, an em space and the letter é. The
    // literal is cut before "c" and "d" because a hex escape takes in every hex digit that follows
    // it.
    auto fields = split_fields(
        "  a\tb\xC2\xA0"
        "c\xE3\x80\x80\xE2\x80\x83"
        "d  \xC3\xA9  ");
    // Must hold before the fields are indexed below. The neighbouring ideographic and em spaces
    // form one run, so they give no empty field between "c" and "d".
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0], "a");
    EXPECT_EQ(fields[1], "b");
    EXPECT_EQ(fields[2], "c");
    EXPECT_EQ(fields[3], "d");
    EXPECT_EQ(fields[4], "\xC3\xA9");
    EXPECT_TRUE(split_fields(" \t ").empty());
}

TEST(SelectedOutput, LastRow) {
    struct Case {
        std::string_view text;
        std::map<std::string, double> values;
        std::string_view failure;  // empty: succeeds
    } cases[] = {
        {"a b c\n1 2 3\n4 5 6\n", {{"a", 4}, {"b", 5}, {"c", 6}}, ""},
        {"  a   b\r\n\r\n 1  2\r\n  \r\n", {{"a", 1}, {"b", 2}}, ""},
        // Fewer fields than columns: only the first columns.
        {"a b c\n1 2\n", {{"a", 1}, {"b", 2}}, ""},
        // A field that is not a number is passed over; the walk goes on.
        {"a b c\n1 x 3\n", {{"a", 1}, {"c", 3}}, ""},
        // A column named twice: the later value wins.
        {"a b a\n1 2 3\n", {{"a", 3}, {"b", 2}}, ""},
        {"a b\n1 2 3 4\n", {{"a", 1}, {"b", 2}}, ""},
        {"a\n5", {{"a", 5}}, ""},
        {"", {}, "`be` wrote an empty selected output"},
        {" \n\t\n", {}, "`be` wrote an empty selected output"},
        {"a b\n\n", {}, "`be` wrote headers but no values"},
    };
    for (const auto& c : cases) {
        auto r = read_last_row(c.text, "be");
        if (c.failure.empty()) {
            // The streamed text is evaluated on a failed assertion alone, so error() is not called
            // on a result that holds a value.
            ASSERT_TRUE(r.has_value()) << c.text << r.error().message;
            EXPECT_EQ(*r, c.values) << c.text;
        } else {
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_EQ(r.error().message, c.failure);
            EXPECT_EQ(r.error().code, "ZR402");
        }
    }
}

// Covers how the time column is chosen, which rows count and how they are ordered. With the header
// "Time time v time" and the row "9 1 7 8", the time is 1: the match is case-sensitive and the
// first match wins.
TEST(SelectedOutput, TimeRows) {
    struct Case {
        std::string_view text;
        std::vector<std::pair<double, double>> points;  // (time, value of "v")
        std::string_view failure;
    } cases[] = {
        {"time v\n10 1\n0 2\n5 3\n", {{0, 2}, {5, 3}, {10, 1}}, ""},
        {"time v\n-3 1\n2 2\n", {{0, 1}, {2, 2}}, ""},
        // Equal times keep their order in the file.
        {"time v\n1 1\n0 2\n1 3\n1 4\n", {{0, 2}, {1, 1}, {1, 3}, {1, 4}}, ""},
        // Rows without a number at the time column are passed over; so is a row whose
        // time is not a number at all.
        {"v time\n1\n2 x\n3 4\n5 nan\n", {{4, 3}}, ""},
        // The first column named exactly "time" counts.
        {"Time time v time\n9 1 7 8\n", {{1, 7}}, ""},
        // A row whose value field is not a number has no point for that column.
        {"time v\n0 x\n1 2\n", {{1, 2}}, ""},
        {"a v\n1 2\n",
         {},
         "`be` is declared `mode series` and its selected output has no `time` column; add `-time` to its "
         "SELECTED_OUTPUT"},
        {"time v\n", {}, "`be` wrote headers but no values"},
        {"time v\nx 1\n", {}, "`be` wrote headers but no values"},
        {"", {}, "`be` wrote an empty selected output"},
    };
    for (const auto& c : cases) {
        auto r = read_time_rows(c.text, "be");
        if (c.failure.empty()) {
            ASSERT_TRUE(r.has_value()) << c.text << r.error().message;
            // Reduces the rows to (time, v) pairs in result order, so the comparison also checks
            // the sorting. A row without `v` adds no pair, so this does not tell whether such a
            // row was returned.
            std::vector<std::pair<double, double>> points;
            for (const auto& row : *r)
                if (auto v = row.values.find("v"); v != row.values.end())
                    points.emplace_back(row.time, v->second);
            EXPECT_EQ(points, c.points) << c.text;
        } else {
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_EQ(r.error().message, c.failure);
        }
    }
}

TEST(SelectedOutput, ErrorLines) {
    // The limit of 3 cuts off "ERROR four" and "ERROR five". "ERRORS three" counts because the
    // match is on the beginning of the line, while the lower-case line does not and uses up none
    // of the limit.
    auto five = error_lines(
        "x\n  ERROR: one  \nERROR: two\r\nerror: not\n ERRORS three\nERROR four\nERROR five\n", 3);
    EXPECT_EQ(five, (std::vector<std::string>{"ERROR: one", "ERROR: two", "ERRORS three"}));
    EXPECT_TRUE(error_lines("WARNING: x\n Error: y\n", 3).empty());
    EXPECT_EQ(error_lines("\tERROR", 3), std::vector<std::string>{"ERROR"});
}

TEST(SelectedOutput, ListingIsByteOrderedAndCaseBlind) {
    auto dir = base::TempFolder::create("zrl-test-").value();
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the listing. "b.sel" and "B.sel" must be two files, which needs a file
    // system that tells letter case apart.
    for (const char* name : {"b.sel", "a.sel", "C.SEL", "d.Sel", "e.sel.txt", "f.out", "sel", "B.sel"})
        std::ofstream(dir.file(name)) << "x";
    std::vector<std::string> names;
    for (const auto& p : list_selected_outputs(dir.path())) names.push_back(p.filename().string());
    // Upper-case letters have lower byte values than lower-case ones, so "B.sel" and "C.SEL" come
    // before "a.sel". The name "sel" has no extension, and that of "e.sel.txt" is "txt".
    EXPECT_EQ(names, (std::vector<std::string>{"B.sel", "C.SEL", "a.sel", "b.sel", "d.Sel"}));
    EXPECT_TRUE(list_selected_outputs("/nonexistent-folder-xyz").empty());
}

TEST(PhreeqcFailures, TableAndFilling) {
    for (const auto& row : phreeqc_failure_table()) {
        EXPECT_TRUE(row.code == "ZR401" || row.code == "ZR402" || row.code == "ZR403") << row.pattern;
    }
    auto timed = phreeqc_failure(PhreeqcFailure::timed_out, {"120"});
    EXPECT_EQ(timed.code, "ZR403");
    EXPECT_EQ(timed.message, "PHREEQC did not finish within 120 s and was stopped;" + std::string(30, ' ') +
                                 "it usually means it could not open a file and waited for one");
    // The arguments fill the message in the order given: backend, column asked for, columns
    // present.
    auto missing = phreeqc_failure(PhreeqcFailure::missing_column, {"be", "k", "a, b"});
    EXPECT_EQ(missing.message, "`be` produced no column named `k`; it has: a, b");
    EXPECT_EQ(phreeqc_failure(PhreeqcFailure::no_executable, {"be", "ZRL_PHREEQC"}).message,
              "`be` needs PHREEQC and no executable was found; set ZRL_PHREEQC to its path");
}

TEST(PhreeqcStatus, ExitTexts) {
    EXPECT_EQ(exit_code_text(1), "exit code: 1");
    // 3221225477 has its top bit set and is printed in hex, while 0x7fffffff, the largest value
    // without that bit, stays decimal.
    EXPECT_EQ(exit_code_text(3221225477u), "exit code: 0xc0000005");
    EXPECT_EQ(exit_code_text(0x7fffffffu), "exit code: 2147483647");
    EXPECT_EQ(exit_status_text(base::ExitStatus{true, 11, false}), "signal: 11 (SIGSEGV)");
    // `partial` says that the captured text may begin in the middle of a line, so everything up to
    // the first line feed is dropped; "no line end" then leaves nothing. Otherwise the last three
    // non-blank lines are joined with " / ", keeping their own leading and trailing spaces. A byte
    // that is not valid UTF-8 becomes U+FFFD.
    struct Case {
        std::string_view captured;
        bool partial;
        std::string_view text;
    } cases[] = {
        {"", false, ""},
        {"\n \n", false, ""},
        {"one\n", false, ": one"},
        {"one\r\n\ntwo  \nthree\n  four\n\n", false, ": two   / three /   four"},
        {"cut line\nwhole\n", true, ": whole"},
        {"no line end", true, ""},
        {"bad \xFF byte\n", false, ": bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(stderr_tail_text(c.captured, c.partial), c.text) << c.captured;
}

}  // namespace
}  // namespace zrl::engine
