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
#include <utility>
#include <vector>

namespace test_support {

// Names of the bytes of a text without letters or digits.
inline constexpr std::pair<char, std::string_view> kSymbolNames[] = {
    {' ', "space"},       {'\t', "tab"},   {'\n', "lf"},        {'\r', "cr"},        {'"', "quote"},
    {'\'', "apostrophe"}, {'(', "lparen"}, {')', "rparen"},     {'[', "lbracket"},   {']', "rbracket"},
    {'{', "lbrace"},      {'}', "rbrace"}, {',', "comma"},      {'.', "dot"},        {':', "colon"},
    {';', "semicolon"},   {'=', "eq"},     {'<', "lt"},         {'>', "gt"},         {'!', "bang"},
    {'+', "plus"},        {'-', "minus"},  {'*', "star"},       {'/', "slash"},      {'^', "caret"},
    {'#', "hash"},        {'@', "at"},     {'\\', "backslash"}, {'_', "underscore"}, {'%', "percent"},
    {'&', "amp"},         {'|', "bar"},    {'~', "tilde"},      {'?', "question"},   {'$', "dollar"},
    {'`', "backtick"},
};

// Whole parts joined by '_', as many as fit in `limit` characters (the first cut when it alone
// is longer).
inline std::string join_within(const std::vector<std::string>& parts, std::size_t limit) {
    std::string out;
    for (const std::string& part : parts) {
        if (out.empty()) {
            out = part.substr(0, limit);
            continue;
        }
        if (out.size() + 1 + part.size() > limit) break;
        out += '_';
        out += part;
    }
    return out;
}

// The runs of ASCII letters and digits of `text`, lower-cased and joined by '_', within `limit`
// characters. A text without letters or digits is named by its bytes ("lbrace_rbrace" for
// "{}", "xc3" for a byte above 0x7F); an empty one is "empty".
inline std::string words_of(std::string_view text, std::size_t limit) {
    const auto is_word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    std::vector<std::string> words;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_word(text[i])) {
            ++i;
            continue;
        }
        std::string word;
        for (; i < text.size() && is_word(text[i]); ++i)
            word += (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        words.push_back(std::move(word));
    }
    if (words.empty()) {
        if (text.empty()) return "empty";
        for (const char c : text) {
            const auto* named = std::ranges::find(kSymbolNames, c, &std::pair<char, std::string_view>::first);
            if (named != std::end(kSymbolNames)) {
                words.emplace_back(named->second);
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                const auto byte = static_cast<unsigned char>(c);
                words.push_back(std::string{'x', kHex[byte >> 4], kHex[byte & 15]});
            }
        }
    }
    return join_within(words, limit);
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
