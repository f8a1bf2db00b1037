/*
 * Checks the explanation table against the diagnostic catalogue, row by row and then as a whole.
 * The first test ties each index to its code and title and fixes the shape of the texts; the
 * others pin the total length and the set of codes with fragments.
 */
#include "zrl/driver/explain_texts.h"

#include <gtest/gtest.h>

#include <set>

namespace zrl::driver {
namespace {

using diagnostics::DiagnosticCode;
using diagnostics::kCodeCount;

TEST(ExplainTextsTest, OneRowPerCodeMatchingTheCatalogue) {
    const auto table = explanation_table();
    ASSERT_EQ(table.size(), kCodeCount);
    for (size_t i = 0; i < kCodeCount; ++i) {
        const auto code = static_cast<DiagnosticCode>(i);
        const Explanation& row = table[i];
        EXPECT_EQ(row.code, diagnostics::code_text(code)) << "row " << i;
        EXPECT_EQ(row.title, diagnostics::title(code)) << row.code;
        // Addresses are compared, so a lookup that returned a copy or an equal row elsewhere would
        // fail.
        EXPECT_EQ(&explanation_entry(code), &row);
        EXPECT_EQ(explanation(code), row.text);
        EXPECT_FALSE(row.text.empty()) << row.code;
        EXPECT_FALSE(row.text.ends_with('\n')) << row.code;
        EXPECT_FALSE(row.text.starts_with('\n')) << row.code;
        EXPECT_EQ(row.text.find('\r'), std::string_view::npos) << row.code;
        // cmd_explain tests only `rejected` before printing both fragments, so they must come in
        // pairs.
        EXPECT_EQ(row.rejected.empty(), row.accepted.empty()) << row.code;
        EXPECT_FALSE(row.rejected.ends_with('\n')) << row.code;
        EXPECT_FALSE(row.accepted.ends_with('\n')) << row.code;
    }
}

TEST(ExplainTextsTest, TotalSizeOfTheExplanations) {
    size_t bytes = 0;
    for (const Explanation& row : explanation_table()) bytes += row.text.size();
    // Bytes of `text` only: titles and fragments do not count. A deliberate rewording has to
    // update this number.
    EXPECT_EQ(bytes, 11842u);
}

TEST(ExplainTextsTest, FragmentsBelongToTheTenCodes) {
    const std::set<std::string_view> with_fragments = {"ZR002", "ZR003", "ZR006", "ZR009", "ZR103",
                                                       "ZR104", "ZR109", "ZR202", "ZR204", "ZR213"};
    for (const Explanation& row : explanation_table()) {
        // Works both ways: a listed code without a fragment fails, and so does an unlisted code
        // with one.
        EXPECT_EQ(!row.rejected.empty(), with_fragments.contains(row.code)) << row.code;
    }
    const auto accepted = [](DiagnosticCode c) { return explanation_entry(c).accepted; };
    EXPECT_EQ(accepted(DiagnosticCode::ZR006), accepted(DiagnosticCode::ZR103));
    EXPECT_EQ(accepted(DiagnosticCode::ZR006), accepted(DiagnosticCode::ZR104));
    EXPECT_EQ(accepted(DiagnosticCode::ZR006), "FRACTIONATION Reduction\n    isotope 53Cr/52Cr");
}

}  // namespace
}  // namespace zrl::driver
