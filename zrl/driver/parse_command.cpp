// The parse command; its body is not part of this build yet.
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"

namespace zrl::driver {

int cmd_parse(const Files&, bool, sema::Profile) { return command_not_available("parse"); }

}  // namespace zrl::driver
