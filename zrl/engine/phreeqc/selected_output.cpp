/*
 * Reads the tables that PHREEQC writes as selected output and picks error lines out of its text
 * output. Text is cut into non-blank lines, the first line is split into column names, and later
 * lines are split into fields that are matched to the names by position. One reader keeps only the
 * last line, the other builds a series ordered by time. Fields that are not numbers are left out
 * of the result instead of failing the read. The intermediate lines and fields are views into the
 * caller's text, while the returned maps own their keys.
 */
#include "zrl/engine/phreeqc/selected_output.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "base/decimal.h"
#include "zrl/engine/phreeqc/failure_messages.h"

namespace zrl::engine {

namespace fs = std::filesystem;

namespace {

bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Decodes one code point of valid UTF-8 at `i`; returns its length.
std::size_t decode(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text is shortened, so no byte past the end is read.
    if (i + len > s.size()) len = s.size() - i;
    // The mask drops the length bits of the first byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. The bytes C2 A0 give 2, then 2 * 64 + 0x20 = 0xA0, the no-break space.
    cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return len;
}

// Returns a view into `s`, which is empty when the text is all space.
std::string_view trim(std::string_view s, bool leading, bool trailing) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    if (leading) {
        std::uint32_t cp;
        std::size_t len;
        while (begin < end && is_unicode_space((len = decode(s, begin, cp), cp))) begin += len;
    }
    if (trailing) {
        while (end > begin) {
            // Going backwards, continuation bytes (10xxxxxx) are skipped to reach the first byte
            // of the last code point, since decoding can only begin there.
            std::size_t start = end - 1;
            while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
            std::uint32_t cp;
            decode(s, start, cp);
            if (!is_unicode_space(cp)) break;
            end = start;
        }
    }
    return s.substr(begin, end - begin);
}

// The casts matter: std::tolower is undefined for negative values other than EOF, and a plain char
// may be negative.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the text matches digits [ "." digits ] [ (e|E) [sign] digits ], with at least one
// digit in the mantissa.
bool decimal_grammar(std::string_view s) {
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    }
    // "5." and ".5" pass, while "." alone does not.
    if (mantissa_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (exponent_digits == 0) return false;
    }
    // Anything left over, such as a unit or a second point, makes the whole text no number.
    return i == s.size();
}

}  // namespace

// A folder that cannot be opened gives an empty list, and an error part-way keeps what was found
// so far. The match is by extension alone, in either case, so "run.SEL" is included.
std::vector<fs::path> list_selected_outputs(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return found;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        std::string ext = p.extension().string();
        if (!ext.empty() && equals_ascii_nocase(std::string_view(ext).substr(1), "sel")) found.push_back(p);
    }
    // Directory order is unspecified, so sorting makes the result repeatable.
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return found;
}

// The sign is taken off first because neither the words nor the grammar accept one: "-1.5e-3" is
// read as 1.5e-3 and then negated. A second sign, as in "+-1", fails the grammar.
std::optional<double> parse_selected_number(std::string_view field) {
    bool negative = false;
    std::string_view body = field;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ascii_nocase(body, "inf") || equals_ascii_nocase(body, "infinity"))
        return negative ? -HUGE_VAL : HUGE_VAL;
    // NaN is returned as a value, not as a missing number, so callers that order or compare must
    // test for it.
    if (equals_ascii_nocase(body, "nan")) return negative ? -std::nan("") : std::nan("");
    // The conversion only receives text that has passed the grammar.
    if (!decimal_grammar(body)) return std::nullopt;
    const double value = base::decimal_to_double(body);
    return negative ? -value : value;
}

// A run of spaces or tabs counts as one separator, so no field is ever empty. The fields point
// into `line` and must not outlive its text.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    // No field is open while `start` is npos.
    std::size_t start = std::string_view::npos;
    while (i < line.size()) {
        std::uint32_t cp;
        std::size_t len = decode(line, i, cp);
        if (is_unicode_space(cp)) {
            if (start != std::string_view::npos) fields.push_back(line.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    // A field that reaches the end of the line has no space after it to close it.
    if (start != std::string_view::npos) fields.push_back(line.substr(start));
    return fields;
}

// Lines keep their own leading and trailing spaces; trimming only decides whether a line counts as
// blank. The views stay valid as long as the text does.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        std::string_view line =
            text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        // Only a carriage return before a line break is removed, so both kinds of line ending give
        // the same lines.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!trim(line, true, true).empty()) lines.push_back(line);
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return lines;
}

// Collects at most `limit` lines in order, as copies that may outlive the output. Indented lines
// count, but the word must be in capitals.
std::vector<std::string> error_lines(std::string_view output, std::size_t limit) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at <= output.size() && found.size() < limit) {
        std::size_t nl = output.find('\n', at);
        std::string_view line =
            output.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (trim(line, true, false).starts_with("ERROR")) found.emplace_back(trim(line, true, true));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return found;
}

// With columns "pH pe" and a last line "7.0 n/a" the result holds only pH = 7. When a column name
// occurs twice, the later numeric field replaces the earlier one.
RunResult<std::map<std::string, double>> read_last_row(std::string_view text, std::string_view backend) {
    const auto lines = non_blank_lines(text);
    if (lines.empty())
        return std::unexpected(phreeqc_failure(PhreeqcFailure::empty_selected_output, {backend}));
    if (lines.size() == 1) return std::unexpected(phreeqc_failure(PhreeqcFailure::headers_only, {backend}));
    const auto columns = split_fields(lines.front());
    const auto fields = split_fields(lines.back());
    std::map<std::string, double> values;
    // The shorter of the two lists sets the end, so surplus names or fields are ignored.
    for (std::size_t i = 0; i < columns.size() && i < fields.size(); ++i) {
        if (auto v = parse_selected_number(fields[i])) values[std::string(columns[i])] = *v;
    }
    return values;
}

RunResult<std::vector<TimeRow>> read_time_rows(std::string_view text, std::string_view backend) {
    const auto lines = non_blank_lines(text);
    if (lines.empty())
        return std::unexpected(phreeqc_failure(PhreeqcFailure::empty_selected_output, {backend}));
    const auto columns = split_fields(lines.front());
    // The name must match exactly, so "Time" is not accepted.
    auto time_at = std::find(columns.begin(), columns.end(), std::string_view("time"));
    if (time_at == columns.end())
        return std::unexpected(phreeqc_failure(PhreeqcFailure::no_time_column, {backend}));
    const std::size_t time_column = static_cast<std::size_t>(time_at - columns.begin());

    std::vector<TimeRow> rows;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const auto fields = split_fields(lines[l]);
        // A line too short to reach the time column cannot be placed, so it is skipped.
        if (fields.size() <= time_column) continue;
        auto time = parse_selected_number(fields[time_column]);
        // A row without a time, or at a time that is not a number, has no place in a series.
        if (!time || std::isnan(*time)) continue;
        TimeRow row;
        // Negative times are raised to 0, and a negative zero becomes plain 0. A time of -99 gives
        // `row.time` 0, while the "time" entry in `row.values` still holds -99.
        row.time = *time > 0.0 ? *time : 0.0;
        for (std::size_t i = 0; i < columns.size() && i < fields.size(); ++i) {
            if (auto v = parse_selected_number(fields[i])) row.values[std::string(columns[i])] = *v;
        }
        rows.push_back(std::move(row));
    }
    // Reached both when only the header line exists and when every row was skipped.
    if (rows.empty()) return std::unexpected(phreeqc_failure(PhreeqcFailure::no_time_rows, {backend}));
    // Rows at the same time, including those raised to 0, stay in file order. The comparison is a
    // valid ordering only because NaN times were dropped above.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TimeRow& a, const TimeRow& b) { return a.time < b.time; });
    return rows;
}

}  // namespace zrl::engine
