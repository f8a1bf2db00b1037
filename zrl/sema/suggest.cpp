#include "zrl/sema/suggest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "zrl/sema/block_catalogue.h"
#include "zrl/sema/lowercase.h"

namespace zrl::sema {
namespace {

constexpr std::string_view kNothingDeclared = "nothing of that kind is declared";

size_t length_gap(size_t a, size_t b) {
    return a > b ? a - b : b - a;
}

// Levenshtein distance restricted to the diagonal band |i - j| <= bound. Every cell whose
// true value is at most the bound lies on a path inside the band, so such values are exact;
// anything else comes out above the bound. Cell (i, j) of a row sits at index j - i + bound.
template <class Row>
size_t banded_distance(std::u32string_view a, std::u32string_view b, size_t bound, Row& prev, Row& cur) {
    const size_t n = a.size();
    const size_t m = b.size();
    const size_t over = bound + 1;
    if (length_gap(n, m) > bound) return over;
    const size_t width = 2 * bound + 1;
    std::fill(prev.begin(), prev.begin() + width, over);
    for (size_t j = 0; j <= std::min(m, bound); ++j) prev[j + bound] = j;
    for (size_t i = 1; i <= n; ++i) {
        std::fill(cur.begin(), cur.begin() + width, over);
        const size_t first = i > bound ? i - bound : 0;
        const size_t last = std::min(m, i + bound);
        size_t row_min = over;
        for (size_t j = first; j <= last; ++j) {
            const size_t k = j + bound - i;
            size_t best = over;
            if (k + 1 < width) best = std::min(best, prev[k + 1] + 1);  // from (i-1, j)
            if (j == 0) {
                best = std::min(best, i);
            } else {
                if (k > 0) best = std::min(best, cur[k - 1] + 1);                 // from (i, j-1)
                best = std::min(best, prev[k] + (a[i - 1] == b[j - 1] ? 0 : 1));  // from (i-1, j-1)
            }
            cur[k] = std::min(best, over);
            row_min = std::min(row_min, cur[k]);
        }
        if (row_min > bound) return over;
        std::swap(prev, cur);
    }
    return prev[m + bound - n];
}

size_t bounded_distance(std::u32string_view a, std::u32string_view b, size_t bound) {
    // No distance exceeds the longer length, so a larger bound changes nothing.
    bound = std::min(bound, std::max(a.size(), b.size()));
    if (bound <= 3) {
        std::array<size_t, 7> prev;
        std::array<size_t, 7> cur;
        return banded_distance(a, b, bound, prev, cur);
    }
    std::vector<size_t> prev(2 * bound + 1);
    std::vector<size_t> cur(2 * bound + 1);
    return banded_distance(a, b, bound, prev, cur);
}

// The characters a text holds, each as one of 64 bits. An insertion or a deletion changes at
// most one bit and a substitution two, so texts whose sets differ in more than 2 * d bits are
// more than d edits apart: most candidates of a large table are set aside without a distance.
uint64_t character_set(std::u32string_view text) {
    uint64_t set = 0;
    for (const char32_t c : text) set |= uint64_t{1} << ((static_cast<uint32_t>(c) * 0x9E3779B1u) >> 26);
    return set;
}

// The index of the first candidate at the smallest distance within the bound, if any.
// `set_at(i)` is the candidate's character_set, or null to measure every candidate.
template <class FoldedAt, class SetAt>
std::optional<size_t> nearest(std::u32string_view unknown, size_t count, FoldedAt folded_at, SetAt set_at) {
    std::optional<size_t> best;
    size_t best_distance = kSuggestionDistance + 1;
    const uint64_t unknown_set = character_set(unknown);
    for (size_t i = 0; i < count && best_distance > 0; ++i) {
        // Only a strictly smaller distance replaces the best so far.
        const size_t bound = best_distance - 1;
        if (const uint64_t* set = set_at(i);
            set && static_cast<size_t>(std::popcount(*set ^ unknown_set)) > 2 * bound)
            continue;
        const std::u32string_view candidate = folded_at(i);
        if (length_gap(unknown.size(), candidate.size()) > bound) continue;
        const size_t d = bounded_distance(unknown, candidate, bound);
        if (d <= bound) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

std::string did_you_mean(std::string_view name) {
    std::string help = "did you mean `";
    help += name;
    help += "`?";
    return help;
}

template <class Text>
std::string known_list(std::span<const Text> candidates) {
    std::vector<std::string_view> sorted(candidates.begin(), candidates.end());
    std::ranges::stable_sort(sorted);
    std::string help = "known: ";
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) help += ", ";
        help += sorted[i];
    }
    return help;
}

template <class Text>
std::string suggest_over(std::string_view unknown, std::span<const Text> candidates) {
    if (candidates.empty()) return std::string(kNothingDeclared);
    const std::u32string folded_unknown = fold_lowercase(unknown);
    std::u32string folded;
    const auto best = nearest(
        folded_unknown, candidates.size(),
        [&](size_t i) -> std::u32string_view {
            fold_lowercase_into(candidates[i], folded);
            return folded;
        },
        [](size_t) -> const uint64_t* { return nullptr; });
    if (best) return did_you_mean(candidates[*best]);
    return known_list(candidates);
}

}  // namespace

size_t edit_distance(std::string_view a, std::string_view b, size_t bound) {
    return bounded_distance(decode_utf8(a), decode_utf8(b), bound);
}

std::string suggest_name(std::string_view unknown, std::span<const std::string_view> candidates) {
    return suggest_over(unknown, candidates);
}

std::string suggest_name(std::string_view unknown, std::span<const std::string> candidates) {
    return suggest_over(unknown, candidates);
}

NameTable::NameTable(std::span<const std::string_view> names) {
    names_.reserve(names.size());
    folded_.reserve(names.size());
    sets_.reserve(names.size());
    for (std::string_view name : names) add(name);
    known_ = known_list(std::span<const std::string>(names_));
}

void NameTable::add(std::string_view name) {
    names_.emplace_back(name);
    folded_.push_back(fold_lowercase(name));
    sets_.push_back(character_set(folded_.back()));
    known_.reset();
}

std::string NameTable::suggest(std::string_view unknown) const {
    if (names_.empty()) return std::string(kNothingDeclared);
    const std::u32string folded_unknown = fold_lowercase(unknown);
    const auto best = nearest(
        folded_unknown, folded_.size(), [&](size_t i) -> std::u32string_view { return folded_[i]; },
        [&](size_t i) { return &sets_[i]; });
    if (best) return did_you_mean(names_[*best]);
    if (!known_) known_ = known_list(std::span<const std::string>(names_));
    return *known_;
}

const NameTable& block_keyword_table() {
    static const NameTable table(block_keywords());
    return table;
}

}  // namespace zrl::sema
