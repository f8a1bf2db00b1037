#include "zrl/driver/source_reader.h"

#include <sys/stat.h>

#include "base/atomic_file.h"
#include "base/utf8.h"
#include "zrl/diagnostics/span.h"
#include "zrl/driver/output.h"

namespace zrl::driver {
namespace {

constexpr std::string_view kTooLarge = "file is too large: a source must be smaller than 4 GiB";

}  // namespace

std::expected<std::string, std::string> read_source(const std::string& path) {
    // Refuse a large regular file before reading any of it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) > diagnostics::kMaxSourceBytes) {
        return std::unexpected(std::string(kTooLarge));
    }
    auto text = base::read_whole_file(path);
    if (!text) return std::unexpected(std::move(text.error()));
    if (text->size() > diagnostics::kMaxSourceBytes) return std::unexpected(std::string(kTooLarge));
    if (!base::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

int report_read_error(std::string_view path, std::string_view reason) {
    std::string line(path);
    line += ": ";
    line += reason;
    line += '\n';
    write_stderr(line);
    return 2;
}

}  // namespace zrl::driver
