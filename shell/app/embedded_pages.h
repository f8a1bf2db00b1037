// The start-up pages compiled into the program (generated at build time from shell/public).
#pragma once

#include <span>

#include "shell/platform/embedded_assets.h"

namespace shell::app {

std::span<const platform::EmbeddedAsset> embedded_pages();

}  // namespace shell::app
