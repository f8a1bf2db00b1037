// Ending a whole tree of processes: a watcher process that stands between a parent and a
// program, adopts every orphan of the program's tree (a child subreaper) and ends that tree,
// in any process group or session, when the parent dies, when it is asked to, or when the
// program ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/process.h"

namespace base {

// The processes whose parent is this process (zombies included), read from /proc.
std::vector<pid_t> own_children();

// Ends the process group `group` (when above 0), then every child of this process until it
// has none left, reaping each; in a child subreaper this ends every descendant, since the
// orphans of a killed child come back to it. Gives the status of `watched` when it was reaped
// here. Reaps every child of the process: only for a process that owns all its children.
std::optional<ExitStatus> end_descendants(pid_t group, pid_t watched);

struct TreeWatch {
    pid_t parent = 0;               // the process watched: its death ends the tree
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string stderr_file;        // the program's standard error (created, emptied); empty: /dev/null
};

// Run as the process's whole work (a single-threaded process started for it). Becomes a
// child subreaper with SIGTERM as its parent-death signal, starts the program in a process
// group of its own, then waits. When the parent dies, on SIGTERM, or when the program ends, it
// ends the program's group and every other descendant (`end_descendants`) and exits with the
// program's exit code, 128 + its signal number, or 127 when the program could not start.
[[noreturn]] void run_tree_watcher(const TreeWatch& watch);

}  // namespace base
