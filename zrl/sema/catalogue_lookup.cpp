// Look-ups over the block, property, unit and vocabulary tables.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

#include "zrl/sema/block_catalogue.h"
#include "zrl/sema/text.h"
#include "zrl/sema/units.h"
#include "zrl/sema/vocabulary.h"

namespace zrl::sema {
namespace {

template <class Record, size_t N>
const Record* find_exact(std::span<const Record, N> table, std::string_view name) {
    auto it = std::ranges::find(table, name, &Record::name);
    return it == table.end() ? nullptr : &*it;
}

// Every statement looks its key up among its block's properties, and the property records
// are large: a scan compares compact keys first and reads a record only when they agree.
// A key is a name's length (capped) and first byte, both unchanged by ASCII case folding,
// so names equal under folding have equal keys.
uint16_t folded_key(std::string_view name) {
    if (name.empty()) return 0;
    char first = name.front();
    if (first >= 'A' && first <= 'Z') first = static_cast<char>(first - 'A' + 'a');
    return static_cast<uint16_t>(std::min<size_t>(name.size(), 255) << 8 | static_cast<unsigned char>(first));
}

// A unit's name compares byte for byte: its first eight bytes as one word and its length.
struct UnitKey {
    uint64_t head = 0;
    size_t size = 0;
    UnitMatch match;
};

UnitKey unit_key(std::string_view name) {
    UnitKey key;
    if (!name.empty()) std::memcpy(&key.head, name.data(), std::min<size_t>(name.size(), sizeof key.head));
    key.size = name.size();
    return key;
}

struct CatalogueKeys {
    std::array<uint16_t, kBlockCount> keywords{};
    // By catalogue position of the block, then of the property.
    std::array<std::vector<uint16_t>, kBlockCount> properties;
    // By catalogue position of the block: the positions of its properties with a label.
    std::array<std::vector<size_t>, kBlockCount> labelled;
    // By catalogue position of the block: whether a property has refers_to.
    std::array<bool, kBlockCount> references{};
    // Every unit in table order.
    std::vector<UnitKey> units;
};

const CatalogueKeys& catalogue_keys() {
    static const CatalogueKeys keys = [] {
        CatalogueKeys k;
        for (size_t b = 0; b < kBlockCount; ++b) {
            const BlockSpec& block = BLOCK_CATALOGUE[b];
            k.keywords[b] = folded_key(block.keyword);
            for (const PropertySpec& p : block.properties) {
                if (p.label) k.labelled[b].push_back(k.properties[b].size());
                if (p.refers_to) k.references[b] = true;
                k.properties[b].push_back(folded_key(p.name));
            }
        }
        for (const Quantity& quantity : QUANTITIES) {
            for (const Unit& unit : quantity.units) {
                UnitKey key = unit_key(unit.name);
                key.match = UnitMatch{&quantity, &unit};
                k.units.push_back(key);
            }
        }
        return k;
    }();
    return keys;
}

// The block's position in the catalogue, or kBlockCount for a record from elsewhere.
size_t catalogue_position(const BlockSpec& block) {
    const BlockSpec* first = BLOCK_CATALOGUE.data();
    if (std::less<>{}(&block, first) || !std::less<>{}(&block, first + kBlockCount)) return kBlockCount;
    return static_cast<size_t>(&block - first);
}

// key, one space and word, equal to the label ignoring ASCII case; without building the text.
bool label_matches(std::string_view label, std::string_view key, std::string_view word) {
    if (label.size() != key.size() + 1 + word.size()) return false;
    return equals_ignore_ascii_case(label.substr(0, key.size()), key) && label[key.size()] == ' ' &&
           equals_ignore_ascii_case(label.substr(key.size() + 1), word);
}

}  // namespace

const BlockSpec* find_block_spec(std::string_view keyword) {
    const uint16_t key = folded_key(keyword);
    const auto& keys = catalogue_keys().keywords;
    for (size_t b = 0; b < kBlockCount; ++b) {
        if (keys[b] == key && equals_ignore_ascii_case(BLOCK_CATALOGUE[b].keyword, keyword))
            return &BLOCK_CATALOGUE[b];
    }
    return nullptr;
}

const PropertySpec* find_property_spec(const BlockSpec& block, std::string_view key) {
    const size_t b = catalogue_position(block);
    if (b == kBlockCount) {
        for (const PropertySpec& property : block.properties) {
            if (equals_ignore_ascii_case(property.name, key)) return &property;
        }
        return nullptr;
    }
    const uint16_t folded = folded_key(key);
    const std::vector<uint16_t>& keys = catalogue_keys().properties[b];
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == folded && equals_ignore_ascii_case(block.properties[i].name, key))
            return &block.properties[i];
    }
    return nullptr;
}

bool has_references(const BlockSpec& block) {
    const size_t b = catalogue_position(block);
    if (b < kBlockCount) return catalogue_keys().references[b];
    return std::ranges::any_of(block.properties,
                               [](const PropertySpec& p) { return p.refers_to.has_value(); });
}

const PropertySpec* find_labelled_property(const BlockSpec& block, std::string_view key,
                                           std::string_view word) {
    const size_t b = catalogue_position(block);
    if (b == kBlockCount) {
        for (const PropertySpec& p : block.properties) {
            if (p.label && label_matches(*p.label, key, word)) return &p;
        }
        return nullptr;
    }
    for (const size_t i : catalogue_keys().labelled[b]) {
        if (label_matches(*block.properties[i].label, key, word)) return &block.properties[i];
    }
    return nullptr;
}

std::vector<std::string_view> property_candidates(const BlockSpec& block) {
    std::vector<std::string_view> names;
    names.reserve(block.properties.size());
    for (const PropertySpec& property : block.properties) names.push_back(offered_name(property));
    return names;
}

std::optional<UnitMatch> lookup_unit(std::string_view name) {
    const UnitKey key = unit_key(name);
    for (const UnitKey& unit : catalogue_keys().units) {
        if (unit.head == key.head && unit.size == key.size &&
            (key.size <= sizeof key.head || unit.match.unit->name == name))
            return unit.match;
    }
    return std::nullopt;
}

const Quantity* lookup_quantity(std::string_view name) {
    return find_exact(QUANTITIES, name);
}

std::vector<std::string_view> quantity_unit_names(std::string_view quantity) {
    std::vector<std::string_view> names;
    if (const Quantity* q = lookup_quantity(quantity)) {
        for (const Unit& unit : q->units) names.push_back(unit.name);
    }
    return names;
}

std::vector<std::string_view> unit_candidates(std::span<const std::string_view> quantity_names) {
    std::vector<std::string_view> names;
    for (std::string_view quantity : quantity_names) {
        if (const Quantity* q = lookup_quantity(quantity)) {
            for (const Unit& unit : q->units) names.push_back(unit.name);
        }
    }
    return names;
}

const DiscriminantSpec* lookup_process_type(std::string_view word) {
    return find_exact(PROCESS_TYPES, word);
}
const DiscriminantSpec* lookup_rate_law(std::string_view word) {
    return find_exact(RATE_LAWS, word);
}
const Constant* lookup_builtin_constant(std::string_view name) {
    return find_exact(BUILTIN_CONSTANTS, name);
}
const LawTarget* lookup_law_target(std::string_view name) {
    return find_exact(LAW_TARGETS, name);
}

}  // namespace zrl::sema
