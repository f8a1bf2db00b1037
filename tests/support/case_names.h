// Short, unique names for the cases of parameterised tests, made from a text of each case:
//
//   const std::vector<Case> kCases = {...};
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::ValuesIn(kCases),
//                            test_support::named_by(kCases, &Case::source));
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The runs of ASCII letters and digits of `text`, lower-cased and joined by '_', as many whole
// runs as fit in `limit` characters (the first run cut when it alone is longer). "empty" for an
// empty text, "symbols" for one without letters or digits.
inline std::string words_of(std::string_view text, std::size_t limit) {
    const auto is_word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_word(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_word(text[end])) ++end;
        const std::size_t length = end - i;
        if (!out.empty() && out.size() + 1 + length > limit) break;
        if (!out.empty()) out += '_';
        for (char c : text.substr(i, out.empty() ? std::min(length, limit) : length))
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        i = end;
    }
    if (out.empty()) return text.empty() ? "empty" : "symbols";
    return out;
}

// One name per case, from `text(case)`; a name met again takes _2, _3, ...
template <class Case, class Text>
std::vector<std::string> case_names(const std::vector<Case>& cases, const Text& text, std::size_t limit) {
    std::vector<std::string> names;
    std::set<std::string> used;
    for (const Case& c : cases) {
        const std::string base = words_of(std::string_view(std::invoke(text, c)), limit);
        std::string name = base;
        for (int n = 2; used.contains(name); ++n) name = base + "_" + std::to_string(n);
        used.insert(name);
        names.push_back(name);
    }
    return names;
}

// The name generator of INSTANTIATE_TEST_SUITE_P over ::testing::ValuesIn(cases).
template <class Case, class Text>
auto named_by(const std::vector<Case>& cases, Text text, std::size_t limit = 24) {
    return [&cases, text, limit](const ::testing::TestParamInfo<Case>& info) {
        return case_names(cases, text, limit).at(info.index);
    };
}

}  // namespace test_support
