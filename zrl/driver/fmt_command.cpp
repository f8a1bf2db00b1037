// The fmt command; its body is not part of this build yet.
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"

namespace zrl::driver {

int cmd_fmt(const Files&, bool) { return command_not_available("fmt"); }

}  // namespace zrl::driver
