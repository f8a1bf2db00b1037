// The help text of a failed look-up: the nearest candidate, the sorted list of all
// candidates, or the statement that there is none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrl::sema {

// Largest edit distance (after case folding) at which a candidate is offered.
inline constexpr size_t kSuggestionDistance = 2;

// Levenshtein distance over characters when it is at most `bound`, else some value above it.
size_t edit_distance(std::string_view a, std::string_view b, size_t bound);

// "did you mean `{}`?", "known: {}" or "nothing of that kind is declared".
std::string suggest_name(std::string_view unknown, std::span<const std::string_view> candidates);
std::string suggest_name(std::string_view unknown, std::span<const std::string> candidates);

// An ordered list of names for repeated suggestions: each name is folded once, and the
// "known: " text is built once. A table made from a list builds it at once and is never
// modified by suggest(); after add(), the first look-up that needs the text builds it again
// (so concurrent suggest() calls on a table that add() changed need outside locking).
class NameTable {
public:
    NameTable() = default;
    explicit NameTable(std::span<const std::string_view> names);

    void add(std::string_view name);
    size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    std::span<const std::string> names() const { return names_; }

    // Equal to suggest_name(unknown, names()).
    std::string suggest(std::string_view unknown) const;

private:
    std::vector<std::string> names_;
    std::vector<std::u32string> folded_;
    std::vector<uint64_t> sets_;  // the character set of each folded name
    mutable std::optional<std::string> known_;
};

// The table of the 31 block keywords, built once.
const NameTable& block_keyword_table();

}  // namespace zrl::sema
