// The fmt command: rewrite sources in canonical form, or with --check report those that
// differ.
#include "base/atomic_file.h"
#include "zrl/driver/commands.h"
#include "zrl/driver/output.h"
#include "zrl/driver/source_reader.h"
#include "zrl/syntax/formatter.h"

namespace zrl::driver {

int cmd_fmt(const Files& files, bool check) {
    if (files.empty()) {
        write_stderr("fmt needs at least one file\n");
        return 2;
    }
    size_t differing = 0;
    for (const std::string& path : files) {
        auto text = read_source(path);
        if (!text) return report_read_error(path, text.error());
        const std::string canonical = syntax::format_source(*text);
        if (canonical == *text) continue;
        ++differing;
        if (check) {
            write_stdout(path + ": not canonically formatted\n");
            continue;
        }
        // A new file renamed over the old one: a failed write never leaves a truncated source.
        // A link is followed; a file its owner may not write is left alone.
        if (auto written = base::replace_file(path, canonical, {.refuse_read_only = true}); !written) {
            write_stderr(path + ": " + written.error() + "\n");
            return 2;
        }
        write_stdout(path + ": reformatted\n");
    }
    return check && differing > 0 ? 1 : 0;
}

}  // namespace zrl::driver
