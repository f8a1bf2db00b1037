/*
 * Holds the three string formatters to one table, so that each row shows how the same double comes
 * out in plain, file and value-text form. A loop feeds the rows to the formatters in turn, and a
 * second test covers a plain result too long to spell out in the table. Results are compared as
 * exact strings, so one changed digit, sign or point fails.
 */
#include "zrl/diagnostics/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zrl::diagnostics {
namespace {

struct Case {
    double value;
    // Null skips the plain check: the two rows at the ends of the double range would need more
    // than 300 characters.
    const char* plain;
    const char* file;
    const char* value_text;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const Case kCases[] = {
    {1.0, "1", "1.0", "1.0"},
    {0.0, "0", "0.0", "0.0"},
    {-0.0, "-0", "-0.0", "-0.0"},
    {1000.0, "1000", "1000.0", "1000.0"},
    {0.003, "0.003", "0.003", "0.003"},
    {-1.6, "-1.6", "-1.6", "-1.6"},
    {1e-7, "0.0000001", "1e-7", "1e-7"},
    {0.25, "0.25", "0.25", "0.25"},
    {-3.5, "-3.5", "-3.5", "-3.5"},
    {12.34, "12.34", "12.34", "12.34"},
    {298.15, "298.15", "298.15", "298.15"},
    {100.0, "100", "100.0", "100.0"},
    {0.00001, "0.00001", "0.00001", "1e-5"},
    {1e-6, "0.000001", "1e-6", "1e-6"},
    {1.5e-7, "0.00000015", "1.5e-7", "1.5e-7"},
    {1.5e-5, "0.000015", "0.000015", "1.5e-5"},
    {0.0001, "0.0001", "0.0001", "0.0001"},
    {1e15, "1000000000000000", "1000000000000000.0", "1000000000000000.0"},
    {1e16, "10000000000000000", "1e+16", "1e16"},
    {2.5e20, "250000000000000000000", "2.5e+20", "2.5e20"},
    {5e-324, nullptr, "5e-324", "5e-324"},
    {1.7976931348623157e308, nullptr, "1.7976931348623157e+308", "1.7976931348623157e308"},
    {-2e-7, "-0.0000002", "-2e-7", "-2e-7"},
    {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
    {kInf, "inf", "null", "inf"},
    {-kInf, "-inf", "null", "-inf"},
    {kNaN, "NaN", "null", "NaN"},
};

TEST(NumberFormat, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        if (c.plain) {
            EXPECT_EQ(format_plain_number(c.value), c.plain);
        }
        EXPECT_EQ(format_file_number(c.value), c.file);
        EXPECT_EQ(format_value_text(c.value), c.value_text);
    }
}

TEST(NumberFormat, PlainHugeValueHasNoExponent) {
    // The double nearest to 1e300 is not exactly that power of ten. Expected is its shortest
    // digit, 1, padded with zeros, not its exact binary value.
    std::string expected = "1" + std::string(300, '0');
    EXPECT_EQ(format_plain_number(1e300), expected);
}

}  // namespace
}  // namespace zrl::diagnostics
