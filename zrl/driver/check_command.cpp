// The check command; its body is not part of this build yet.
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"

namespace zrl::driver {

int cmd_check(const Files&, sema::Profile) { return command_not_available("check"); }

}  // namespace zrl::driver
