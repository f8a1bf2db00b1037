// A delta whose standard only a database holds: build converts it against that standard and
// run, adopting the same standard, records the delta as written.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/atomic_file.h"
#include "base/temp_folder.h"
#include "zrl/driver/commands.h"

namespace zrl::driver {
namespace {

// The citation, the standard's name and the ratio come back in the test. The model asks for
// NIST979 on 53Cr/52Cr, and the results must quote "Certificate" with the database name "nist".
constexpr std::string_view kDatabase = R"([database]
name = "nist"
zrdb_version = "1.2"

[[standard]]
citation = "Certificate"
name = "NIST979"
ratio = "53Cr/52Cr"
value = 0.113459
)";

// The bare file name makes the test put nist.zrdb in the same folder as the source. No STANDARD
// block appears here, so the ratio's value can come only from the database.
std::string model(std::string_view delta) {
    return "DATABASE\n    file \"nist.zrdb\"\n\nISOTOPES\n    ratio 53Cr/52Cr standard NIST979\n\n"
           "RESERVOIR Tank\n    volume 1 L\n    Cr(VI) 20 umol/kgw\n    delta53Cr " +
           std::string(delta) +
           "\n\nMODEL Run\n    step 1 d\n    until time > 1 d\n\nOUTPUT\n    variable "
           "Tank.Cr(VI).delta53Cr\n";
}

TEST(DatabaseStandard, RunRecordsTheSourceDeltaAtTimeZero) {
    auto folder = base::TempFolder::create("zrl-dbstd-");
    ASSERT_TRUE(folder) << folder.error();
    ASSERT_TRUE(base::write_file_atomically(folder->file("nist.zrdb"), kDatabase));
    // std::to_string prints six decimals, so a delta here may have no more than six; 123.456789
    // uses them all. A seventh would be lost before build and fail the 1e-12 comparison.
    for (const double delta : {1.5, -0.25, 0.0, 123.456789}) {
        const std::string source = folder->file("m.zrl");
        ASSERT_TRUE(base::write_file_atomically(source, model(std::to_string(delta))));
        // Each round overwrites the same three files, so build must succeed before run reads
        // m.zrlir.json.
        ASSERT_EQ(cmd_build({source}, std::nullopt, sema::Profile::Core), 0);
        ASSERT_EQ(cmd_run({folder->file("m.zrlir.json")}, std::nullopt), 0);
        const auto results = base::read_whole_file(folder->file("m.results.json"));
        ASSERT_TRUE(results) << results.error();
        // The first row's only column.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(*results, m, std::regex(R"("rows": \[\s*\[\s*([-0-9.eE+]+))")));
        EXPECT_NEAR(std::stod(m[1].str()), delta, 1e-12) << delta;
        EXPECT_NE(results->find("standard for 53Cr/52Cr taken from Certificate (nist)"), std::string::npos);
    }
}

}  // namespace
}  // namespace zrl::driver
