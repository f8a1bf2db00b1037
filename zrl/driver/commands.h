// The bodies of the six commands. Each takes what its row of the command table allows,
// checks its positional arguments itself and returns the exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zrl/sema/profile.h"

namespace zrl::driver {

using Files = std::vector<std::string>;

int cmd_check(const Files& files, sema::Profile profile);
int cmd_parse(const Files& files, bool json, sema::Profile profile);
int cmd_build(const Files& files, const std::optional<std::string>& output, sema::Profile profile);
int cmd_run(const Files& files, const std::optional<std::string>& output);
int cmd_fmt(const Files& files, bool check);
int cmd_explain(const Files& files);

}  // namespace zrl::driver
