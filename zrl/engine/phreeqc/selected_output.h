// Reading what PHREEQC writes: the "ERROR" lines of its output file and its selected-output
// files (one header line of column names, then rows of fields).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zrl/engine/run_failure.h"

namespace zrl::engine {

// The folder's files whose extension is "sel" (any letter case), in ascending byte order of
// their paths. A folder that cannot be listed gives none.
std::vector<std::filesystem::path> list_selected_outputs(const std::filesystem::path& folder);

// A field that reads entirely as a decimal number: optional sign, digits with an optional
// fraction, an optional exponent; or inf, infinity, nan in any letter case.
std::optional<double> parse_selected_number(std::string_view field);

// The fields of a line, split at runs of Unicode white space. The line must be valid UTF-8.
std::vector<std::string_view> split_fields(std::string_view line);

// The lines of a text split at line feeds (a carriage return before one dropped), without
// the blank ones (white space only).
std::vector<std::string_view> non_blank_lines(std::string_view text);

// The first `limit` lines whose text after leading white space begins with "ERROR", trimmed
// at both ends.
std::vector<std::string> error_lines(std::string_view output, std::size_t limit);

// The header's columns mapped to the numbers of the last row (a later duplicate column wins).
RunResult<std::map<std::string, double>> read_last_row(std::string_view text, std::string_view backend);

struct TimeRow {
    double time = 0.0;
    std::map<std::string, double> values;
};

// The rows of a series: each row with a number in the first "time" column, a negative time
// read as 0, sorted by time with equal times in file order.
RunResult<std::vector<TimeRow>> read_time_rows(std::string_view text, std::string_view backend);

}  // namespace zrl::engine
