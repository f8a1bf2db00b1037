// The standard streams of zrl: bytes written as given (LF line ends on every platform).
#pragma once

#include <span>
#include <string_view>

namespace zrl::driver {

// Puts standard output and standard error into binary mode where the platform translates.
void set_binary_streams();

void write_stdout(std::string_view text) noexcept;
// The pieces one after the other, as one text: from 64 KiB in all they go out in one write loop.
void write_stdout(std::span<const std::string_view> pieces) noexcept;
void write_stderr(std::string_view text);

// The message and exit code of a command whose body is missing from this build.
int command_not_available(std::string_view name);

}  // namespace zrl::driver
