/*
 * Checks that the code table, the enumeration and the text parser agree with each other. Several
 * tests walk the whole catalogue by turning each index below kCodeCount into a code, so a new row
 * is covered without touching them. The others pin named codes, positions and words, which have to
 * be updated by hand when the catalogue changes.
 */
#include "zrl/diagnostics/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace zrl::diagnostics {
namespace {

// Valid for i below kCodeCount, the bound used by the loops that call it.
DiagnosticCode code_at(size_t i) {
    return static_cast<DiagnosticCode>(i);
}

TEST(CatalogueTest, ParseCode) {
    const struct {
        std::string_view text;
        std::optional<DiagnosticCode> expected;
    } cases[] = {
        {"ZR213", DiagnosticCode::ZR213}, {"zr213", DiagnosticCode::ZR213}, {"Zr213", DiagnosticCode::ZR213},
        {"zr011", DiagnosticCode::ZR011}, {"ZR403", DiagnosticCode::ZR403}, {"ZR001", DiagnosticCode::ZR001},
        {"ZR203", std::nullopt},          {"ZR206", std::nullopt},          {"", std::nullopt},
        {"ZR0013", std::nullopt},         {"ZR13", std::nullopt},           {" ZR213", std::nullopt},
        {"ZR213 ", std::nullopt},         {"XR213", std::nullopt},          {"ZR21\xC3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_code(c.text), c.expected) << c.text;
    // ZR001 to ZR009 take positions 0 to 8, so ZR011 comes next at 9, ahead of ZR010.
    EXPECT_EQ(static_cast<int>(*parse_code("zr011")), 9);
}

TEST(CatalogueTest, EveryCodeTextNamesItsOwnCode) {
    std::set<std::string_view> seen;
    for (size_t i = 0; i < kCodeCount; ++i) {
        const std::string_view text = code_text(code_at(i));
        // Fatal on purpose of the later checks: a text of another length could not be parsed back
        // at all.
        ASSERT_EQ(text.size(), 5u);
        EXPECT_TRUE(text.starts_with("ZR")) << text;
        // Two rows with the same text would fail here, since parse_code returns the first match.
        // The round trip holds for unique texts in whatever order, so the tie between row and
        // enumerator rests on the tests that name codes.
        EXPECT_EQ(parse_code(text), code_at(i)) << text;
        EXPECT_TRUE(seen.insert(text).second) << "duplicate " << text;
        EXPECT_FALSE(title(code_at(i)).empty()) << text;
    }
}

TEST(CatalogueTest, OrderPutsTheNoteBeforeItsNeighbour) {
    EXPECT_LT(static_cast<int>(DiagnosticCode::ZR011), static_cast<int>(DiagnosticCode::ZR010));
    EXPECT_LT(static_cast<int>(DiagnosticCode::ZR306), static_cast<int>(DiagnosticCode::ZR305));
    EXPECT_LT(static_cast<int>(DiagnosticCode::ZR404), static_cast<int>(DiagnosticCode::ZR403));
    // The last position, kCodeCount - 1.
    EXPECT_EQ(static_cast<int>(DiagnosticCode::ZR403), 41);
}

TEST(CatalogueTest, WarningsAreExactlyTheFive) {
    const std::set<std::string_view> warnings = {"ZR010", "ZR011", "ZR108", "ZR212", "ZR306"};
    for (size_t i = 0; i < kCodeCount; ++i) {
        const DiagnosticCode code = code_at(i);
        const bool warning = warnings.contains(code_text(code));
        // Severity is read by two routes, the derived bitset here and the table row below, so a
        // disagreement between them shows up as well.
        EXPECT_EQ(is_error(code), !warning) << code_text(code);
        EXPECT_EQ(severity(code), warning ? Severity::Warning : Severity::Error) << code_text(code);
    }
}

TEST(CatalogueTest, StageFollowsTheHundredsDigit) {
    for (size_t i = 0; i < kCodeCount; ++i) {
        const DiagnosticCode code = code_at(i);
        // Character 2 is the first digit after "ZR": for ZR213 it is '2', and Validation has the
        // value 2.
        EXPECT_EQ(static_cast<int>(stage(code)), code_text(code)[2] - '0') << code_text(code);
    }
    EXPECT_EQ(stage(DiagnosticCode::ZR011), Stage::Syntax);
    EXPECT_EQ(stage(DiagnosticCode::ZR306), Stage::Execution);
    EXPECT_EQ(stage(DiagnosticCode::ZR403), Stage::Backend);
}

TEST(CatalogueTest, Words) {
    EXPECT_EQ(severity_word(Severity::Error), "error");
    EXPECT_EQ(severity_word(Severity::Warning), "warning");
    const std::string_view stages[] = {"syntax", "semantic", "validation", "execution", "backend"};
    for (int s = 0; s < 5; ++s) EXPECT_EQ(stage_word(static_cast<Stage>(s)), stages[s]);
    std::ostringstream out;
    out << DiagnosticCode::ZR011 << ' ' << Severity::Warning << ' ' << Stage::Validation;
    EXPECT_EQ(out.str(), "ZR011 warning validation");
}

}  // namespace
}  // namespace zrl::diagnostics
