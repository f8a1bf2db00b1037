// Everything the shell asks of the system, in one bundle handed to the application.
#pragma once

#include "shell/platform/clock.h"
#include "shell/platform/console.h"
#include "shell/platform/environment.h"
#include "shell/platform/key_value_store.h"
#include "shell/platform/known_folders.h"
#include "shell/platform/random_source.h"
#include "shell/platform/tray.h"
#include "shell/platform/window_system.h"

namespace shell::platform {

struct Platform {
    WindowSystem& windows;
    Tray& tray;
    KeyValueStore& store;
    KnownFolders& folders;
    Environment& environment;
    Clock& clock;
    RandomSource& random;
    Console& console;
};

}  // namespace shell::platform
