/*
 * Runs PHREEQC once and turns every way it can go wrong into a failure with readable text. The
 * call is started, waited for until the deadline and then judged in order: start, wait, timeout,
 * exit status. The text helpers serve the last step, joining the exit status with the end of what
 * the process wrote to standard error.
 */
#include "zrl/engine/phreeqc/phreeqc_process.h"

#include <vector>

#include "base/utf8.h"
#include "zrl/diagnostics/number_format.h"
#include "zrl/engine/phreeqc/failure_messages.h"
#include "zrl/engine/phreeqc/selected_output.h"

namespace zrl::engine {

std::string exit_code_text(std::uint32_t code) {
    // Code 3 gives "exit code: 3", and 0xC0000005 gives "exit code: 0xc0000005". With bit 31 set
    // there are always eight digits, so no padding is needed.
    if ((code & 0x8000'0000u) == 0) return "exit code: " + std::to_string(code);
    static constexpr char hex[] = "0123456789abcdef";
    std::string digits;
    for (std::uint32_t v = code; v != 0; v >>= 4) digits.insert(digits.begin(), hex[v & 0xF]);
    return "exit code: 0x" + digits;
}

std::string exit_status_text(const base::ExitStatus& status) {
    if (status.signaled) return status.describe();
    // The cast keeps the bits of a negative code: -1 is shown as 0xffffffff.
    return exit_code_text(static_cast<std::uint32_t>(status.code));
}

std::string stderr_tail_text(std::string_view captured, bool partial) {
    std::string text = base::to_utf8_lossy(captured);
    std::string_view view = text;
    if (partial) {
        auto nl = view.find('\n');
        // Without a line break the whole text is one cut line, and nothing is left to show.
        view = nl == std::string_view::npos ? std::string_view() : view.substr(nl + 1);
    }
    auto lines = non_blank_lines(view);
    if (lines.empty()) return {};
    // With five lines the first index is 2, so the last three are kept.
    std::size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
    std::string out = ": ";
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) out += " / ";
        out.append(lines[i]);
    }
    return out;
}

RunResult<void> run_phreeqc_process(const PhreeqcCall& call, const PhreeqcLimits& limits) {
    const std::string& exe = call.executable.path;
    base::SpawnOptions options;
    // The process starts in the work folder, so a relative input, output or database path would be
    // resolved from there.
    options.argv = {exe, call.input.string(), call.output.string(), call.database.string()};
    options.search_path = call.executable.searched;
    options.working_folder = call.work_folder.string();
    // A prompt for a file name meets end of input here instead of waiting on a terminal.
    options.stdin_mode = base::Stdio::null_device;
    options.stdout_mode = base::Stdio::null_device;
    options.stderr_mode = base::Stdio::pipe;
    // Its whole group ends with this process, however this process ends.
    options.end_with_parent = true;
    auto child = base::spawn(options);
    if (!child) return std::unexpected(phreeqc_failure(PhreeqcFailure::start_failed, {exe, child.error()}));

    base::WaitOptions wait;
    wait.deadline = limits.deadline;
    wait.poll_interval = limits.poll_interval;
    wait.keep_bytes = std::size_t{64} << 10;
    // Nothing that PHREEQC started may outlive it and write into the work folder.
    wait.end_group_on_exit = true;
    auto done = base::wait_with_deadline(*child, wait);
    if (!done) return std::unexpected(phreeqc_failure(PhreeqcFailure::wait_failed, {exe, done.error()}));
    // Tested before the exit status, so that a stopped run is reported as a timeout and not by the
    // way it ended.
    if (done->timed_out) {
        const double seconds = static_cast<double>(limits.deadline.count()) / 1000.0;
        return std::unexpected(
            phreeqc_failure(PhreeqcFailure::timed_out, {diagnostics::format_plain_number(seconds)}));
    }
    if (!done->status.success()) {
        // More bytes were written than the tail holds, so the tail may begin in the middle of a
        // line.
        const bool partial = done->err.total_bytes > done->err.tail.size();
        return std::unexpected(
            phreeqc_failure(PhreeqcFailure::exit_status,
                            {exit_status_text(done->status), stderr_tail_text(done->err.tail, partial)}));
    }
    return {};
}

}  // namespace zrl::engine
