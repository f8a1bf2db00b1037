// The failures of the PHREEQC bridge: one table row per situation, with its code and its
// message pattern ("{}" placeholders, filled in order).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "zrl/engine/run_failure.h"

namespace zrl::engine {

enum class PhreeqcFailure : std::uint8_t {
    no_executable,
    input_missing,
    work_folder,
    no_database,
    database_missing,
    start_failed,
    wait_failed,
    timed_out,
    exit_status,
    refused_input,
    no_selected_output,
    selected_output_unreadable,
    empty_selected_output,
    headers_only,
    no_time_column,
    no_time_rows,
    missing_column,
};

struct PhreeqcFailureRow {
    PhreeqcFailure failure;
    std::string_view code;
    std::string_view pattern;
};

std::span<const PhreeqcFailureRow> phreeqc_failure_table();

// The row's pattern with its placeholders replaced by `args`, in order.
RunFailure phreeqc_failure(PhreeqcFailure failure, std::initializer_list<std::string_view> args);

}  // namespace zrl::engine
