/*
 * Checks both halves of the model database code. Adoption works on a graph and a database built in
 * memory, while loading reads the testdata folder, both as the model folder and through
 * ZRL_DATABASES. The loading test changes that variable for the whole process and has to put it
 * back.
 */
#include "zrl/engine/model_databases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "zrl/engine/test_graphs.h"

namespace zrl::engine {
namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(PROJECT_SOURCE_ROOT) / "zrl/engine/testdata";

TEST(AdoptStandards, FirstLoadedForEachNotation) {
    ir::ModelGraph g = testing::base_graph();  // 53Cr/52Cr declares its own standard
    ir::IsotopeSystem fe;
    fe.id = 1;
    fe.notation = "X/Y";
    g.isotopes.push_back(fe);
    ir::IsotopeSystem lower = fe;
    lower.id = 2;
    lower.notation = "x/y";  // notations compare with case
    g.isotopes.push_back(lower);
    IsotopeDatabase db;
    // Has the notation of the base graph's own system, but must be passed over because that system
    // already declares a standard.
    db.standards.push_back({"other", "53Cr/52Cr", 9.0, std::nullopt, "c (d)"});
    db.standards.push_back({"first", "X/Y", 1.5, 0.01, "first (d)"});
    db.standards.push_back({"second", "X/Y", 2.5, std::nullopt, "second (d)"});
    const auto adopted = adopt_database_standards(g, db);
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0], (std::pair<std::string, std::string>{"X/Y", "first (d)"}));
    EXPECT_EQ(g.isotopes[0].standard, (ir::Standard{"SRM", 0.1, std::nullopt}));
    EXPECT_EQ(g.isotopes[1].standard, (ir::Standard{"first", 1.5, 0.01}));
    // `x/y` finds no entry, so it stays without a standard and adds no pair to `adopted`.
    EXPECT_FALSE(g.isotopes[2].standard);
}

TEST(ModelDatabases, LoadInOrderFromModelFolderAndEnvironment) {
    ir::ModelGraph g = testing::base_graph();
    g.provenance.databases = {ir::DatabaseRef{"folder"}, ir::DatabaseRef{"shared.zrdb"},
                              ir::DatabaseRef{"chromium.zrdb"}};
    const char* old = std::getenv("ZRL_DATABASES");
    // Copied because the pointer from getenv may no longer be valid after setenv.
    const std::string saved = old ? old : "";
    ::setenv("ZRL_DATABASES", (kData / "env").c_str(), 1);
    auto db = load_model_databases(g, kData);
    // Restored before the first assertion, since a failing ASSERT leaves the test at once and
    // would leak the changed variable into later tests. An unset variable is unset again, not set
    // to empty.
    if (old)
        ::setenv("ZRL_DATABASES", saved.c_str(), 1);
    else
        ::unsetenv("ZRL_DATABASES");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_EQ(db->standards.size(), 3u);
    EXPECT_EQ(db->standards[0].source, "a (A)");
    EXPECT_EQ(db->standards[1].source, "b (b)");
    EXPECT_EQ(db->standards[2].source, "Reference material sheet (crdb)");
    EXPECT_EQ(db->fractionations.size(), 1u);
}

TEST(ModelDatabases, NameWithSeparatorIsNotSearched) {
    ir::ModelGraph g = testing::base_graph();
    g.provenance.databases = {ir::DatabaseRef{"sub/chromium.zrdb"}};
    // The file name alone loads in the test above, but with `sub/` in front the only path tried is
    // the one under the model folder, as the error shows.
    auto db = load_model_databases(g, kData);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().code, "ZR105");
    EXPECT_EQ(db.error().message,
              (kData / "sub/chromium.zrdb").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zrl::engine
