// Name resolution: matches every block with its catalogue entry, applies the block-level
// rules, declares names and checks every name a statement or an expression uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/sema/block_catalogue.h"
#include "zrl/sema/name_tables.h"
#include "zrl/sema/profile.h"
#include "zrl/syntax/tree.h"

namespace zrl::sema {

// One per block of the tree, in source order; the block's name is the tree's. A byte, as a
// large model has a block every five lines.
struct BlockLink {
    static constexpr uint8_t kNone = UINT8_MAX;
    uint8_t spec_position = kNone;  // in BLOCK_CATALOGUE

    // The catalogue entry the keyword matched; null when the keyword is unknown.
    const BlockSpec* spec() const {
        return spec_position == kNone ? nullptr : &BLOCK_CATALOGUE[spec_position];
    }
};
static_assert(kBlockCount < BlockLink::kNone, "a link names its catalogue entry in a byte");

// The tables view the names in the tree's texts: the tree, and the source it views, must
// outlive the resolution and stay where they are (not moved) while it is read.
struct Resolution {
    NameTables tables;
    std::vector<BlockLink> block_links;
    diagnostics::DiagnosticList diagnostics;
};

// Work that joins resolution's walks over the blocks while a block's statements are at hand;
// each is called for every block with a catalogue entry, in source order within a run.
class BlockPasses {
public:
    virtual ~BlockPasses() = default;
    // Once pass 4 has declared the block's names: every entity is declared, not every scalar.
    // Called on the resolving thread, block after block.
    virtual void declared(size_t block, const Resolution& so_far) = 0;
    // Once every block is declared and before any `resolved`: the blocks will be resolved in
    // `runs` runs of consecutive blocks, on as many threads at once.
    virtual void start_resolving(size_t runs, const Resolution& so_far) = 0;
    // Once the block's uses are resolved: every name is declared and every link complete.
    // `run` is the run of the block (calls of one run come from one thread, in block order;
    // calls of different runs may come at the same time). `scope` is the scope of the
    // block's name, or null.
    virtual void resolved(size_t run, size_t block, const Scope* scope, const Resolution& so_far) = 0;
};

// `workers`: the most threads pass 5 uses; 0 chooses by the tree's size. The result is the
// same whatever their number.
Resolution resolve_names(const syntax::SyntaxTree& tree, Profile profile, BlockPasses* passes = nullptr,
                         size_t workers = 0);

// time, T and R, by exact spelling.
bool is_builtin_name(std::string_view name);

// A neutral chemical formula written as a plain identifier: element symbols (a capital and
// at most one small letter), each optionally followed by a count, as CO2, H2O or NaCl.
bool is_neutral_formula(std::string_view text);

}  // namespace zrl::sema
