// The build command; its body is not part of this build yet.
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"

namespace zrl::driver {

int cmd_build(const Files&, const std::optional<std::string>&, sema::Profile) { return command_not_available("build"); }

}  // namespace zrl::driver
