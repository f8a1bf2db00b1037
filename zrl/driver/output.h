// The standard streams of zrl: bytes written as given (LF line ends on every platform).
#pragma once

#include <string_view>

namespace zrl::driver {

// Puts standard output and standard error into binary mode where the platform translates.
void set_binary_streams();

void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// The message and exit code of a command whose body is missing from this build.
int command_not_available(std::string_view name);

}  // namespace zrl::driver
