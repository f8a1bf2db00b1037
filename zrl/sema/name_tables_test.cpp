#include "zrl/sema/name_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrl::sema {
namespace {

// The tables view the name: pass one that outlives them.
Declaration parameter(std::string_view name, uint32_t start) {
    return Declaration{name, {start, start + 1}, DeclarationKind::ParameterName};
}

// Names as a tree's texts would be: kept alive beside the table that views them.
std::vector<std::string> numbered(std::string_view prefix, uint32_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) out.push_back(std::string(prefix) + std::to_string(i));
    return out;
}

// A million names, as a large model declares them: the table keeps declaration order, finds
// each name at its own entry across every growth of the index, refuses a second declaration
// and finds nothing that was not declared.
TEST(NameTables, MillionNamesKeepOrderAndAreEachFound) {
    constexpr uint32_t kCount = 1'000'000;
    auto name = [](uint32_t i) { return "Tank" + std::to_string(i) + (i % 3 == 0 ? ".Cr(VI)" : ""); };
    std::vector<std::string> names;
    names.reserve(kCount);
    for (uint32_t i = 0; i < kCount; ++i) names.push_back(name(i));
    OrderedDeclarations table;
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(table.insert(parameter(names[i], i)), nullptr) << i;
    ASSERT_EQ(table.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(table.entries()[i].name(), name(i));
        const Declaration* found = table.find(name(i));
        ASSERT_NE(found, nullptr) << name(i);
        ASSERT_EQ(found->span.start, i);
    }
    const std::string repeated = name(kCount / 2);
    const Declaration* again = table.insert(parameter(repeated, 7));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->span.start, kCount / 2);
    EXPECT_EQ(table.size(), kCount);
    for (std::string_view absent : {"", "Tank", "tank1", "Tank1000000", "Tank0.Cr(VI) "}) {
        EXPECT_EQ(table.find(absent), nullptr) << absent;
    }
}

// Every scope declares the same name `k`, and the even ones a second name of their own,
// declared after all the `k`s, so that the locals of one scope are not adjacent: each
// scope finds its own entries only, and a repeat is refused within its scope alone.
TEST(NameTables, ScopesKeepTheirOrderAndFindTheirOwnLocals) {
    constexpr uint32_t kCount = 1000;
    const std::vector<std::string> steps = numbered("Step", kCount);
    const std::vector<std::string> own = numbered("own", kCount);
    ScopeTable scopes;
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(scopes.insert_local(scopes.get_or_create(steps[i]), parameter("k", i)), nullptr);
    for (uint32_t i = 0; i < kCount; i += 2)
        ASSERT_EQ(scopes.insert_local(scopes.get_or_create(steps[i]), parameter(own[i], kCount + i)),
                  nullptr);
    EXPECT_EQ(&scopes.get_or_create("Step17"), &scopes.entries()[17]);
    ASSERT_EQ(scopes.entries().size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        const Scope* s = scopes.find(steps[i]);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s, &scopes.entries()[i]);
        EXPECT_EQ(scopes.find_local(*s, "k")->span.start, i);
        const Declaration* mine = scopes.find_local(*s, own[i]);
        if (i % 2 == 0) {
            ASSERT_NE(mine, nullptr) << i;
            EXPECT_EQ(mine->span.start, kCount + i);
        } else {
            EXPECT_EQ(mine, nullptr) << i;
        }
        EXPECT_EQ(scopes.find_local(*s, own[(i + 2) % kCount]), nullptr) << i;
        const Declaration* again = scopes.insert_local(*s, parameter("k", 99));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->span.start, i);
    }
    EXPECT_EQ(scopes.find("Step1000"), nullptr);
}

// Around the size where scanned hashes give way to slots, every name is found at its own
// entry and an absent one is not; also when room was reserved before the first name.
TEST(NameTables, SmallAndGrowingTablesFindEachName) {
    const std::vector<std::string> names = numbered("k", 34);
    for (const uint32_t count : {1u, 8u, 9u, 16u, 17u, 33u}) {
        for (const size_t reserved : {size_t{0}, size_t{4}, size_t{100}}) {
            OrderedDeclarations table;
            table.reserve(reserved);
            for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(table.insert(parameter(names[i], i)), nullptr);
            EXPECT_NE(table.insert(parameter("k0", 99)), nullptr) << count << " " << reserved;
            for (uint32_t i = 0; i < count; ++i) {
                const Declaration* found = table.find(names[i]);
                ASSERT_NE(found, nullptr) << count << " " << reserved << " " << i;
                EXPECT_EQ(found->span.start, i);
            }
            EXPECT_EQ(table.find(names[count]), nullptr) << count << " " << reserved;
        }
    }
}

// Names that differ only in trailing zero bytes or past the first eight bytes are distinct.
TEST(NameTables, NamesDifferingInTheirTailAreDistinct) {
    OrderedDeclarations table;
    const std::string names[] = {std::string("a"), std::string("a\0", 2), std::string("a\0\0", 3),
                                 "abcdefgh",       "abcdefghi",           "abcdefghj",
                                 "abcdefgi"};
    for (uint32_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(table.insert(parameter(names[i], i)), nullptr) << i;
    for (uint32_t i = 0; i < std::size(names); ++i) EXPECT_EQ(table.find(names[i])->span.start, i);
}

TEST(NameSet, AddsEachNameOnceInOrder) {
    NameSet set;
    EXPECT_FALSE(set.contains("Cr(VI)"));
    EXPECT_EQ(set.emplace("Cr(VI)"), std::make_pair(0u, true));
    EXPECT_EQ(set.emplace("Cr(III)"), std::make_pair(1u, true));
    EXPECT_EQ(set.emplace("Cr(VI)"), std::make_pair(0u, false));
    EXPECT_TRUE(set.contains("Cr(III)"));
    EXPECT_FALSE(set.contains("cr(iii)"));
    EXPECT_EQ(set.entries(), (std::vector<std::string>{"Cr(VI)", "Cr(III)"}));
}

}  // namespace
}  // namespace zrl::sema
