// The run command; its body is not part of this build yet.
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"

namespace zrl::driver {

int cmd_run(const Files&, const std::optional<std::string>&) { return command_not_available("run"); }

}  // namespace zrl::driver
