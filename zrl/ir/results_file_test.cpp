/*
 * Checks the results file against exact text and checks the RecordedRows table that feeds it. Two
 * builders supply the input: one with the bare minimum, and one that extends it to reach the
 * optional fields, enum values and nested extension data. The serialisation tests compare bytes or
 * fragments, so a change in member order, spacing or number format shows up as a failure. The full
 * document is compared with the same stored file twice, once from memory and once after being
 * written to disk and read back.
 */
#include "zrl/ir/results_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/atomic_file.h"

namespace zrl::ir {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string testdata(const std::string& name) {
    // The path is built from PROJECT_SOURCE_ROOT, which the build must define as a string literal.
    // EXPECT is used because a gtest ASSERT cannot return from a function that yields a string.
    auto text = base::read_whole_file(std::string(PROJECT_SOURCE_ROOT) + "/zrl/ir/testdata/" + name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}

RunResults minimal_results() {
    // Lists and optionals stay empty, so the keys that appear are those written for every run.
    RunResults r;
    r.format_version = results_format_version;
    r.engine = {"zrl-engine", "0.1.0"};
    r.model = {"1.4", std::nullopt, std::nullopt, std::nullopt};
    return r;
}

// Matches testdata/full.results.json.
RunResults full_results() {
    RunResults r = minimal_results();
    // Replaces the minimal model but leaves the hash absent, so a null stands between two present
    // strings.
    r.model = {"1.4", "models/cr.zrl", std::nullopt, "main"};
    // One column for each ColumnKind, with differing sets of optional fields, so both written and
    // omitted keys are covered.
    r.columns = {
        {"time", ColumnKind::time, "s", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"R1.Cr", ColumnKind::amount, "mol/kg", "R1", "Cr(VI)", std::nullopt, std::nullopt},
        {"R1.d53", ColumnKind::composition, "permil", "R1", std::nullopt, "53Cr/52Cr", std::nullopt},
        {"R1.Cr.delta53Cr", ColumnKind::pool_composition, "permil", "R1", "Cr(VI)", "53Cr/52Cr",
         std::nullopt},
        {"fr", ColumnKind::fraction_remaining, "1", "R1", "Cr(VI)", std::nullopt, std::nullopt},
        {"k2", ColumnKind::parameter, "1/s", std::nullopt, std::nullopt, std::nullopt, "k2"},
    };
    // Three different inputs end up as null: an empty optional, an explicit NaN and an infinity.
    // The infinity is stored as it is and becomes null only when written. The values 2.5e-7 and
    // 1e16 pin the format of small and large numbers.
    r.rows = {
        {0.0, 0.001, -3.5, std::nullopt, 1.0, 2.5e-7},
        {60.0, 0.0009, nan, inf, 0.9, 1e16},
    };
    // The inner quotes must be escaped, and only the first entry carries at_row.
    r.diagnostics = {
        {"ZR302", "warning", "step limit \"reached\"", 1},
        {"ZR002", "note", "standard for 53Cr/52Cr taken from cr.zrdb", std::nullopt},
    };
    BackendRun ph1{"ph1",
                   "phreeqc",
                   "/usr/bin/phreeqc",
                   "phreeqc.dat",
                   "00000000000000000000000000000000000000000000000000000000000000ff",
                   {}};
    // Inserted out of order on purpose of the comparison: the file must list Eh, Zeta, alk, pH.
    ph1.exports["pH"] = 7.25;
    ph1.exports["alk"] = 0.002;
    ph1.exports["Zeta"] = 1.0;
    ph1.exports["Eh"] = -0.2;
    // The second backend has no hash and no exports, so its hash key disappears while its exports
    // key remains.
    r.backends = {ph1, {"ph2", "phreeqc", "phreeqc", "phreeqc.dat", std::nullopt, {}}};

    IdentificationResult id1;
    id1.name = "id1";
    id1.mode = "chain";
    id1.source = "S1";
    id1.product = "S2";
    id1.product_is = "residue";
    // The interval is consistent with the other inputs, 1.25 ± 2.0 × 0.05 giving 1.15 to 1.35, but
    // it is given here and not computed by the serialiser.
    id1.measured = {1.25, 0.05, 2.0, 0.2, {1.15, 1.35}, {"independent errors"}};
    // States three explanations, two compatible and one incompatible, while the list below holds
    // two. The serialiser copies both as given.
    id1.counts = {10, 2, 3, 2, 1};
    id1.discriminates = true;
    // The first step sets all its optional fields and the second sets none. The second explanation
    // has an empty list of steps.
    id1.explanations = {
        {Verdict::compatible,
         0.01,
         {1.2, 1.3},
         {{"reduction",
           "kinetic",
           "natural",
           StepLaw::rayleigh,
           {-3.5, -3.1},
           FactorUncertainty::stated,
           Pair{0.1, 0.9},
           "cr.zrdb",
           "Doe 2020"},
          {"sorption",
           std::nullopt,
           std::nullopt,
           StepLaw::equilibrium,
           {-0.2, 0.0},
           FactorUncertainty::range,
           std::nullopt,
           "cr.zrdb",
           "Roe 2019"}}},
        {Verdict::incompatible, 2.5, {3.0, 4.0}, {}},
    };
    id1.excluded = {{"old.zrdb", "X 1999", "out of range"}};
    // Member b is given before a, so the nested sort has work to do. The array mixes the scalar
    // types and ends with a control character that JSON requires to be escaped.
    id1.extensions["zeta"] = JsonObject{
        {"b", JsonArray{std::uint64_t{1}, std::int64_t{-2}, 3.5, true, nullptr, "s\x1f"}},
        {"a", JsonObject{}},
    };
    id1.extensions["count"] = std::uint64_t{42};
    id1.extensions["alpha"] = JsonArray{};

    IdentificationResult id2;
    id2.name = "id2";
    id2.mode = "single";
    id2.source = "S2";
    id2.product = "S1";
    id2.product_is = "product";
    // A negative zero, and no assumptions, exclusions or extensions, so those keys must be
    // missing. The counts keep their zero defaults.
    id2.measured = {0.0, 0.0, 1.0, 0.0, {-0.0, 0.0}, {}};
    r.identifications = {id1, id2};
    return r;
}

TEST(ResultsFile, FullDocumentIsWrittenByteForByte) {
    auto text = serialize_results(full_results());
    ASSERT_TRUE(text.has_value()) << display_text(text.error());
    EXPECT_EQ(*text, testdata("full.results.json"));
}

// Pins which empty lists remain as [] and which keys vanish, and that the text ends without a line
// break.
TEST(ResultsFile, RunWithoutBackendsOrIdentifications) {
    const std::string expected =
        "{\n"
        "  \"format_version\": \"1.2\",\n"
        "  \"engine\": {\n    \"name\": \"zrl-engine\",\n    \"version\": \"0.1.0\"\n  },\n"
        "  \"model\": {\n    \"ir_version\": \"1.4\",\n    \"source_path\": null,\n"
        "    \"source_sha256\": null,\n    \"simulation\": null\n  },\n"
        "  \"columns\": [],\n"
        "  \"rows\": [],\n"
        "  \"diagnostics\": []\n"
        "}";
    EXPECT_EQ(serialize_results(minimal_results()).value(), expected);
}

TEST(ResultsFile, EmptyRowsAndColumnsWithoutRows) {
    RunResults r = minimal_results();
    r.columns = {{"time", ColumnKind::time, "s", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    // One row of width zero, which must appear as an inner [] and not as an empty rows array. Its
    // width differs from the number of columns, which serialisation accepts.
    r.rows = {{}};
    const std::string text = serialize_results(r).value().str();
    EXPECT_NE(text.find("  \"columns\": [\n    {\n      \"name\": \"time\",\n      \"kind\": \"time\",\n"
                        "      \"unit\": \"s\"\n    }\n  ],\n  \"rows\": [\n    []\n  ],\n"),
              std::string::npos)
        << text;
}

TEST(ResultsFile, TextThatIsNotUtf8IsRefused) {
    RunResults r = minimal_results();
    // The bytes C0 80 are an overlong encoding of NUL, which UTF-8 forbids. The message must name
    // the exact place, including the index in the list.
    r.diagnostics = {{"ZR403", "error", "phreeqc said \xC0\x80", std::nullopt}};
    auto text = serialize_results(r);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(display_text(text.error()),
              "writing results: the value at diagnostics[0].message is text that is not valid UTF-8");
}

TEST(ResultsFile, WriteResultsFile) {
    const std::string path = ::testing::TempDir() + "zrl_ir_results_test.results.json";
    ASSERT_TRUE(write_results_file(path, full_results()).has_value());
    EXPECT_EQ(base::read_whole_file(path).value(), testdata("full.results.json"));
    // The same results serialised a moment ago, so this failure comes from the missing folder and
    // must arrive as a FileWriteError carrying the path.
    auto failed = write_results_file(::testing::TempDir() + "no/such/folder/r.results.json", full_results());
    ASSERT_FALSE(failed.has_value());
    ASSERT_TRUE(std::holds_alternative<FileWriteError>(failed.error()));
    EXPECT_EQ(std::get<FileWriteError>(failed.error()).path,
              ::testing::TempDir() + "no/such/folder/r.results.json");
}

}  // namespace
}  // namespace zrl::ir

namespace zrl::ir {
namespace {

// Rows are held flat, absent values as NaN: reading gives back what was recorded, and a row
// of another width than the first is padded with absent values or cut.
TEST(RecordedRows, FlatStorage) {
    const double absent = std::numeric_limits<double>::quiet_NaN();
    RecordedRows rows;
    // The first row fixes the width at 3 for all that follow.
    rows.push_back(ResultRow{1.0, std::nullopt, -0.0});
    // A vector of doubles selects the span overload, so both push_back forms are tested, each with
    // one row of full width and one of another width.
    rows.push_back(std::vector<double>{absent, 2.5, 3.0});
    rows.push_back(ResultRow{4.0});
    rows.push_back(std::vector<double>{5.0, 6.0, 7.0, 8.0});
    const ResultRow expected[] = {{1.0, std::nullopt, -0.0},
                                  {std::nullopt, 2.5, 3.0},
                                  {4.0, std::nullopt, std::nullopt},
                                  {5.0, 6.0, 7.0}};
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.width(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].values(), expected[i]) << i;
    // Checked by sign bit because -0.0 == 0.0, so the comparison above would not notice a lost
    // sign.
    EXPECT_TRUE(std::signbit(*rows[0][2]));
    // Equality holds only because two NaNs in the same cell count as equal; plain double
    // comparison would fail on the absent values.
    EXPECT_EQ(rows, (RecordedRows{expected[0], expected[1], expected[2], expected[3]}));
    EXPECT_NE(rows, (RecordedRows{expected[0], expected[1], expected[2]}));
    // Rows of no columns still count.
    const RecordedRows empty_rows{{}, {}};
    // With width zero nothing is stored, so the row count cannot be derived from the flat array
    // and has to be kept separately.
    EXPECT_EQ(empty_rows.size(), 2u);
    EXPECT_EQ(empty_rows.width(), 0u);
}

}  // namespace
}  // namespace zrl::ir
