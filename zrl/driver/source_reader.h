// The one way commands read their input files.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "zrl/diagnostics/span.h"

namespace zrl::driver {

// The whole file named by `path` (as typed, relative to the current folder) as UTF-8 text.
// Errors: the system's description and " (os error N)", "stream did not contain valid UTF-8",
// or the size refusal for files of 4 GiB or more (span offsets are 32-bit), applied to any
// kind of file while it is read. `max_bytes` is lowered only by tests.
std::expected<std::string, std::string> read_source(const std::string& path,
                                                    std::uint64_t max_bytes = diagnostics::kMaxSourceBytes);

// `read_source` for a text that is only read, not changed: a regular file is mapped rather
// than copied (see base::FileText), which keeps it mapped for as long as the FileText (or
// the SourceMap that took it) lives. The same errors.
std::expected<base::FileText, std::string> map_source(const std::string& path,
                                                      std::uint64_t max_bytes = diagnostics::kMaxSourceBytes);

// From now on, a mapped input that another process shortens while it is read ends this
// process with "zrl: the <command> command stopped: an input file was shortened while it was
// read" and exit code 2, instead of a bus error. Nothing half-made is written: outputs are
// renamed into place only once complete.
void stop_cleanly_on_shortened_input(std::string_view command);

// Writes path, ": ", the reason and LF to standard error and returns exit code 2.
int report_read_error(std::string_view path, std::string_view reason);

}  // namespace zrl::driver
