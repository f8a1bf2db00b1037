// Running PHREEQC once: its three arguments, its work folder, its deadline and the reading
// of its exit status and standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/process.h"
#include "zrl/engine/phreeqc/locate.h"
#include "zrl/engine/run_failure.h"

namespace zrl::engine {

// How long PHREEQC may run and how often it is checked.
struct PhreeqcLimits {
    std::chrono::milliseconds deadline{120'000};
    std::chrono::milliseconds poll_interval{50};
};

struct PhreeqcCall {
    PhreeqcExecutable executable;
    std::filesystem::path input;
    std::filesystem::path output;  // "phreeqc.out" in the work folder
    std::filesystem::path database;
    std::filesystem::path work_folder;
};

// Starts PHREEQC in the work folder with standard input and output on the null device, reads
// its standard error while it runs, and ends its process group at the deadline. Succeeds when
// it exits with code 0.
RunResult<void> run_phreeqc_process(const PhreeqcCall& call, const PhreeqcLimits& limits);

// "exit code: N" (N in decimal, or "0x" and lower-case hexadecimal when bit 31 is set).
std::string exit_code_text(std::uint32_t code);
// The exit code text, or for an end by signal "signal: N (SIGNAME)".
std::string exit_status_text(const base::ExitStatus& status);
// ": " and the last three non-blank lines of standard error joined by " / ", or nothing.
// `partial` says that the text begins part-way through a line, which is then left out.
std::string stderr_tail_text(std::string_view captured, bool partial);

}  // namespace zrl::engine
