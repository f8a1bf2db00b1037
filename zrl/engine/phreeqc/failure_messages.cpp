/*
 * Turns a failure kind and a list of text arguments into the code and message that a caller
 * returns. The wording lives in one constant table indexed by the enumeration value, and
 * compile-time checks stop the build when table and enumeration drift apart. The formatter picks
 * the row, copies its pattern and fills the holes from left to right.
 */
#include "zrl/engine/phreeqc/failure_messages.h"

#include <array>

namespace zrl::engine {
namespace {

using enum PhreeqcFailure;

// The holes of a pattern fix the order of the caller's arguments: `no_database` takes the
// executable first, then the name of the variable to set.
constexpr std::array rows = {
    PhreeqcFailureRow{no_executable, "ZR401",
                      "`{}` needs PHREEQC and no executable was found; set {} to its path"},
    PhreeqcFailureRow{input_missing, "ZR402", "{} does not exist"},
    PhreeqcFailureRow{work_folder, "ZR402", "{}: {}"},
    PhreeqcFailureRow{no_database, "ZR401",
                      "no PHREEQC database found near {}; name one in the model or set {}"},
    PhreeqcFailureRow{database_missing, "ZR402", "{} does not exist"},
    PhreeqcFailureRow{start_failed, "ZR402", "{}: {}"},
    PhreeqcFailureRow{wait_failed, "ZR402", "{}: {}"},
    PhreeqcFailureRow{timed_out, "ZR403",
                      "PHREEQC did not finish within {} s and was stopped;                              "
                      "it usually means it could not open a file and waited for one"},
    PhreeqcFailureRow{exit_status, "ZR402", "PHREEQC exited with {}{}"},
    PhreeqcFailureRow{refused_input, "ZR402", "PHREEQC refused its input: {}"},
    PhreeqcFailureRow{no_selected_output, "ZR402",
                      "`{}` wrote no selected output; the input needs a SELECTED_OUTPUT block for its "
                      "results to reach the model"},
    PhreeqcFailureRow{selected_output_unreadable, "ZR402", "{}: {}"},
    PhreeqcFailureRow{empty_selected_output, "ZR402", "`{}` wrote an empty selected output"},
    PhreeqcFailureRow{headers_only, "ZR402", "`{}` wrote headers but no values"},
    PhreeqcFailureRow{no_time_column, "ZR402",
                      "`{}` is declared `mode series` and its selected output has no `time` column; add "
                      "`-time` to its SELECTED_OUTPUT"},
    PhreeqcFailureRow{no_time_rows, "ZR402", "`{}` wrote headers but no values"},
    PhreeqcFailureRow{missing_column, "ZR402", "`{}` produced no column named `{}`; it has: {}"},
};

// Rows stand in enumeration order, so a failure is its own row index.
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<std::size_t>(rows[i].failure) != i) return false;
    return true;
}
static_assert(rows_in_order());
// `missing_column` is the last enumerator, with value 16, so 17 rows are needed. The order check
// alone would accept a table that stops short. An enumerator added after it must replace it here.
static_assert(rows.size() == static_cast<std::size_t>(missing_column) + 1);

}  // namespace

// The span views a constant with static lifetime, so it may be kept.
std::span<const PhreeqcFailureRow> phreeqc_failure_table() {
    return rows;
}

// The arguments are copied into the message, so their text only has to live until the call
// returns. Pattern "{}: {}" with "a.sel" and "denied" gives "a.sel: denied".
RunFailure phreeqc_failure(PhreeqcFailure failure, std::initializer_list<std::string_view> args) {
    const PhreeqcFailureRow& row = rows[static_cast<std::size_t>(failure)];
    std::string message;
    auto arg = args.begin();
    std::string_view pattern = row.pattern;
    for (std::size_t at = 0; at < pattern.size();) {
        std::size_t hole = pattern.find("{}", at);
        if (hole == std::string_view::npos) {
            message.append(pattern.substr(at));
            break;
        }
        message.append(pattern.substr(at, hole - at));
        // A hole without an argument becomes empty text, and surplus arguments are ignored. The
        // search runs over the pattern only, so "{}" inside an argument stays as it is.
        if (arg != args.end()) message.append(*arg++);
        at = hole + 2;
    }
    return RunFailure{std::move(message), std::string(row.code)};
}

}  // namespace zrl::engine
