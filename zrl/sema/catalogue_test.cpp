// Look-ups over the block and property catalogues, and consistency checks between the tables
// that catch a slip in one of them without restating them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "zrl/sema/block_catalogue.h"
#include "zrl/sema/text.h"
#include "zrl/sema/units.h"
#include "zrl/sema/vocabulary.h"

namespace zrl::sema {
namespace {

using Names = std::set<std::string_view>;

// Gives the tests a reference to the catalogue record itself, not a copy, so its address can be
// compared. The keyword must be one the catalogue holds: gtest's ASSERT macros cannot be used in a
// function that returns a value, so EXPECT_NE only records the failure and the function goes on.
const BlockSpec& block(std::string_view keyword) {
    const BlockSpec* spec = find_block_spec(keyword);
    EXPECT_NE(spec, nullptr) << keyword;
    return *spec;
}

// Goes through block(), so both the keyword and the key have to exist; a test that expects a miss
// calls find_property_spec directly.
const PropertySpec& property(std::string_view keyword, std::string_view key) {
    const PropertySpec* spec = find_property_spec(block(keyword), key);
    EXPECT_NE(spec, nullptr) << keyword << " " << key;
    return *spec;
}

Names property_names(const BlockSpec& spec) {
    Names names;
    for (const PropertySpec& p : spec.properties) names.insert(p.name);
    return names;
}

TEST(FindBlockSpec, FoldsAsciiCaseOnly) {
    for (std::string_view text : {"reservoir", "Reservoir", "RESERVOIR", "rEsErVoIr"}) {
        const BlockSpec* spec = find_block_spec(text);
        ASSERT_NE(spec, nullptr) << text;
        EXPECT_EQ(spec->keyword, "RESERVOIR");
    }
    // Non-ASCII capitals (here a dotted I and an E with acute) never fold.
    for (std::string_view text : {"RESERVO\xC4\xB0R", "R\xC3\x89SERVOIR", "RESERVOIRS", "RESERVOI", "",
                                  "RESERVOIR ", "MONTE-CARLO"}) {
        // Most of these differ from RESERVOIR in length: each non-ASCII capital takes two bytes,
        // which makes 10 bytes against 9. MONTE-CARLO has the length and first letter of
        // MONTE_CARLO, so the compact keys agree and only the full comparison of names turns it
        // down.
        EXPECT_EQ(find_block_spec(text), nullptr) << text;
    }
}

TEST(FindBlockSpec, FindsReservedKeywords) {
    // A reserved keyword has a record like any other, so the look-up succeeds and callers have to
    // read documented to tell the two apart.
    const BlockSpec& solution = block("SOLUTION");
    EXPECT_FALSE(solution.documented);
    EXPECT_EQ(solution.profile, Profile::Extended);
    EXPECT_EQ(block("monte_carlo").keyword, "MONTE_CARLO");
}

TEST(ProfileDisplay, Texts) {
    EXPECT_EQ(profile_display(Profile::Core), "Core");
    EXPECT_EQ(profile_display(Profile::Identification), "Identification");
    EXPECT_EQ(profile_display(Profile::Extended), "Extended");
}

TEST(FindPropertySpec, FoldsAsciiCase) {
    for (std::string_view key : {"ph", "PH", "pH", "Ph"}) EXPECT_EQ(property("CONDITIONS", key).name, "pH");
    EXPECT_EQ(property("CONDITIONS", "eh").name, "Eh");
    // A prefix of a name and a name with a trailing space both miss: the look-up neither completes
    // nor trims what it is given.
    EXPECT_EQ(find_property_spec(block("CONDITIONS"), "p"), nullptr);
    EXPECT_EQ(find_property_spec(block("CONDITIONS"), "pH "), nullptr);
    EXPECT_EQ(find_property_spec(block("TITLE"), "title"), nullptr);
    // The two-word spelling is the label, not the key.
    EXPECT_EQ(find_property_spec(block("FRACTIONATION"), "law file"), nullptr);
    // label is optional, and an empty optional equals no text, so this also proves that the label
    // is present.
    EXPECT_EQ(property("FRACTIONATION", "LAW_FILE").label, "law file");
}

// A property's record belongs to its block, so one name can carry different bounds, targets and
// value kinds. A look-up by name alone, without the block, would return the wrong rules for some
// of these.
TEST(FindPropertySpec, SameNameDiffersByBlock) {
    for (std::string_view keyword : {"PROCESS", "RAYLEIGH", "ADSORPTION", "EXCHANGE", "IDENTIFY"}) {
        const PropertySpec& extent = property(keyword, "extent");
        EXPECT_EQ(extent.min, 0.0) << keyword;
        EXPECT_EQ(extent.max, 1.0) << keyword;
    }
    const PropertySpec& coverage = property("IDENTIFY", "coverage");
    EXPECT_EQ(coverage.min, 0.0);
    // Unlike extent, coverage is bounded only from below, so values above 1 stay in range.
    EXPECT_FALSE(coverage.max.has_value());

    EXPECT_EQ(property("PROCESS", "product").refers_to, "any");
    EXPECT_EQ(property("RAYLEIGH", "product").refers_to, "Species");
    EXPECT_EQ(property("IDENTIFY", "product").refers_to, "Sample");

    EXPECT_EQ(property("EXCHANGE", "alpha").value_kind, ValueKind::Text);
    EXPECT_FALSE(property("EXCHANGE", "alpha").dimension.has_value());
    EXPECT_EQ(property("RAYLEIGH", "alpha").value_kind, ValueKind::Number);
    EXPECT_EQ(property("ADSORPTION", "alpha").dimension, "dimensionless");
}

TEST(FindPropertySpec, ProcessTypesAndCandidatesAreOneWordSetInTwoOrders) {
    const auto& types = property("PROCESS", "type").words;
    const auto& candidates = property("IDENTIFY", "candidates").words;
    // Names drops order and repeats, so this compares membership alone. The sizes below pin each
    // list at 11 words, and the last check pins that the two orders differ; a word added to one
    // list has to be added to the other.
    EXPECT_EQ(Names(types.begin(), types.end()), Names(candidates.begin(), candidates.end()));
    EXPECT_EQ(types.size(), 11u);
    EXPECT_EQ(candidates.size(), 11u);
    EXPECT_FALSE(std::ranges::equal(types, candidates));
}

TEST(PropertyCandidates, OfferLabels) {
    const std::vector<std::string_view> fractionation = property_candidates(block("FRACTIONATION"));
    // The vectors compare element by element, so catalogue order counts as well as content. The
    // property named law_file is offered under its label, "law file".
    const std::vector<std::string_view> expected = {"isotope", "alpha",    "epsilon",
                                                    "law",     "law file", "phase"};
    EXPECT_EQ(fractionation, expected);
    EXPECT_EQ(property_candidates(block("PHREEQC")).front(), "input file");
    EXPECT_TRUE(property_candidates(block("LAW")).empty());
}

TEST(ValueKinds, DisplayAndByte) {
    EXPECT_EQ(value_kind_display(ValueKind::Text), "Text");
    EXPECT_EQ(value_kind_display(ValueKind::Species), "Species");
    EXPECT_EQ(value_kind_byte(property("META", "date")), 4);
    EXPECT_EQ(value_kind_byte(property("PROCESS", "from")), kNoValueKind);
}

// --- Consistency between the tables ---------------------------------------------------------

TEST(Consistency, BlockCatalogueShape) {
    Names keywords;
    size_t documented = 0;
    for (const BlockSpec& spec : BLOCK_CATALOGUE) {
        // insert reports false when the keyword is already in the set. A second record with the
        // same keyword could never be reached, because find_block_spec returns the first match.
        EXPECT_TRUE(keywords.insert(spec.keyword).second) << "duplicate " << spec.keyword;
        // With capitals and underscores only, two keywords equal under case folding are also equal
        // byte for byte, so the plain set above is enough to find duplicates.
        EXPECT_TRUE(std::ranges::all_of(spec.keyword, [](char c) {
            return (c >= 'A' && c <= 'Z') || c == '_';
        })) << spec.keyword;
        if (spec.documented) {
            ++documented;
            EXPECT_FALSE(spec.description.empty()) << spec.keyword;
        } else {
            // An undocumented block only reserves its keyword: it has no description, takes no
            // properties and sits in the Extended profile. Documenting one means filling in its
            // description and raising the documented count below.
            EXPECT_TRUE(spec.description.empty()) << spec.keyword;
            EXPECT_TRUE(spec.properties.empty()) << spec.keyword;
            EXPECT_EQ(spec.profile, Profile::Extended) << spec.keyword;
        }
        // A block either declares an entity or refers to one, and both need a name.
        EXPECT_FALSE(spec.entity_kind && spec.refers_to) << spec.keyword;
        if (spec.entity_kind || spec.refers_to) {
            EXPECT_TRUE(spec.named) << spec.keyword;
        }
        if (spec.desugars_to) {
            EXPECT_NE(find_block_spec(*spec.desugars_to), nullptr) << spec.keyword;
        }
        // Some block has to declare the kind of entity that this one refers to, or no name could
        // ever resolve. The guard matters, since two absent kinds would compare equal and let the
        // check pass.
        if (spec.refers_to) {
            const bool declared = std::ranges::any_of(
                BLOCK_CATALOGUE, [&](const BlockSpec& other) { return other.entity_kind == spec.refers_to; });
            EXPECT_TRUE(declared) << spec.keyword;
        }
        // Blocks with one of these three special bodies list no properties.
        if (spec.content_line || spec.expression_statements || spec.law_body) {
            EXPECT_TRUE(spec.properties.empty()) << spec.keyword;
        }
    }
    // Adding or removing a block means changing these counts on purpose; 31 blocks with 23
    // documented leaves 8 reserved.
    EXPECT_EQ(BLOCK_CATALOGUE.size(), 31u);
    EXPECT_EQ(documented, 23u);
    // The keyword list has to follow the catalogue in length and order, not just hold the same
    // words.
    EXPECT_TRUE(std::ranges::equal(block_keywords(), BLOCK_CATALOGUE, {}, {}, &BlockSpec::keyword));
}

TEST(Consistency, EveryQuantityAPropertyNamesExists) {
    for (const BlockSpec& spec : BLOCK_CATALOGUE) {
        for (const PropertySpec& p : spec.properties) {
            if (p.dimension) {
                // Quantity names match byte for byte, without case folding, so the spelling has to
                // be exactly that of QUANTITIES. Only numbers may carry a dimension, though a
                // number need not have one.
                EXPECT_NE(lookup_quantity(*p.dimension), nullptr) << spec.keyword << "." << p.name;
                EXPECT_EQ(p.value_kind, ValueKind::Number) << spec.keyword << "." << p.name;
            }
            for (std::string_view q : p.quantities) {
                EXPECT_NE(lookup_quantity(q), nullptr) << spec.keyword << "." << p.name << " " << q;
            }
        }
    }
    for (const LawTarget& target : LAW_TARGETS) {
        EXPECT_NE(lookup_quantity(target.dimension), nullptr) << target.name;
    }
}

TEST(Consistency, PropertyRecords) {
    const Names entity_kinds = {"Reservoir", "Process", "Species", "Law", "Sample", "any"};
    for (const BlockSpec& spec : BLOCK_CATALOGUE) {
        for (const PropertySpec& p : spec.properties) {
            const std::string where = std::string(spec.keyword) + "." + std::string(p.name);
            // Compares addresses, not contents. The look-up returns the first name equal under
            // case folding, so a later property that differs only in case would yield the earlier
            // record's address and fail here.
            EXPECT_EQ(find_property_spec(spec, p.name), &p) << where << " is hidden by an earlier property";
            if (p.refers_to) {
                EXPECT_TRUE(entity_kinds.contains(*p.refers_to)) << where;
            }
            // A reference names an entity, so it needs a target kind and has no value kind of its
            // own.
            if (p.shape == Shape::Reference) {
                EXPECT_TRUE(p.refers_to.has_value()) << where;
                EXPECT_FALSE(p.value_kind.has_value()) << where;
            }
            if (p.shape == Shape::Threshold || p.shape == Shape::LawAssignment) {
                EXPECT_FALSE(p.value_kind.has_value()) << where;
            }
            // Words belong to Enum properties and to nothing else.
            EXPECT_EQ(p.value_kind == ValueKind::Enum, !p.words.empty()) << where;
            // The word "all" may be the default of an Enum property without being listed among its
            // words; another default has to be one of them.
            if (p.default_word && p.value_kind == ValueKind::Enum && *p.default_word != "all") {
                EXPECT_NE(std::ranges::find(p.words, *p.default_word), p.words.end()) << where;
            }
            if (p.min && p.max) {
                EXPECT_LE(*p.min, *p.max) << where;
            }
            if (p.exclusive_group) {
                EXPECT_EQ(*p.exclusive_group, "mode") << where;
            }
            // Validation keeps the modifiers written as bits of one word, by position.
            EXPECT_LE(p.modifiers.size(), 64u) << where;
            for (size_t i = 0; i < p.modifiers.size(); ++i) {
                // Starting j below i compares each pair once: three modifiers give (1,0), (2,0)
                // and (2,1). Names that differ only in case count as duplicates.
                for (size_t j = 0; j < i; ++j) {
                    EXPECT_FALSE(equals_ignore_ascii_case(p.modifiers[i].name, p.modifiers[j].name)) << where;
                }
            }
            if (p.label) {
                // The label may differ from the name only by having spaces where the name has
                // underscores: "law file" becomes law_file. Case has to agree too.
                std::string joined(*p.label);
                std::ranges::replace(joined, ' ', '_');
                EXPECT_EQ(joined, p.name) << where;
            }
            if (!p.quantities.empty()) {
                EXPECT_EQ(spec.keyword, "UNITS") << where;
            }
        }
    }
}

TEST(Consistency, DiscriminatorWordsAreTheVocabulary) {
    const auto words_of = [](std::string_view keyword) {
        const BlockSpec& spec = block(keyword);
        EXPECT_TRUE(spec.discriminator.has_value()) << keyword;
        const PropertySpec* p = find_property_spec(spec, spec.discriminator.value_or(""));
        EXPECT_NE(p, nullptr) << keyword;
        EXPECT_TRUE(p->required) << keyword;
        return Names(p->words.begin(), p->words.end());
    };
    const auto names_of = [](auto table) {
        Names names;
        for (const DiscriminantSpec& d : table) names.insert(d.name);
        // A set merges repeats, so a smaller set than table means that two entries share a name.
        EXPECT_EQ(names.size(), table.size());
        return names;
    };
    EXPECT_EQ(words_of("PROCESS"), names_of(PROCESS_TYPES));
    EXPECT_EQ(words_of("KINETICS"), names_of(RATE_LAWS));
    for (const BlockSpec& spec : BLOCK_CATALOGUE) {
        if (spec.keyword != "PROCESS" && spec.keyword != "KINETICS") {
            // A block given a discriminator fails here until its words are compared with a
            // vocabulary table as above.
            EXPECT_FALSE(spec.discriminator) << spec.keyword;
        }
    }
}

TEST(Consistency, RequiredAndAcceptedListsNameProperties) {
    const auto check = [](std::string_view keyword, auto table) {
        // These names compare byte for byte, so the lists have to spell a property as the
        // catalogue does, with underscores and not as its label.
        const Names properties = property_names(block(keyword));
        for (const DiscriminantSpec& d : table) {
            EXPECT_FALSE(d.required.empty()) << d.name;
            for (std::string_view name : d.required)
                EXPECT_TRUE(properties.contains(name)) << d.name << " " << name;
            for (std::string_view name : d.accepted)
                EXPECT_TRUE(properties.contains(name)) << d.name << " " << name;
            // A minimum number of sources is present exactly when the entry takes sources, and
            // such an entry also has to require the source property.
            EXPECT_EQ(d.sources, d.min_sources.has_value()) << d.name;
            if (d.sources) {
                EXPECT_NE(std::ranges::find(d.required, "source"), d.required.end()) << d.name;
            }
        }
    };
    check("PROCESS", PROCESS_TYPES);
    check("KINETICS", RATE_LAWS);
}

}  // namespace
}  // namespace zrl::sema
