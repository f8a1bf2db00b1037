// The explain command: title, severity, stage and explanation of one diagnostic code.
#include "zrl/diagnostics/catalogue.h"
#include "zrl/driver/commands.h"
#include "zrl/driver/explain_texts.h"
#include "zrl/driver/output.h"

namespace zrl::driver {
namespace {

// Each line of the fragment indented by four spaces and ended by LF; a CR before an LF
// is dropped.
void append_fragment(std::string& out, std::string_view fragment) {
    while (true) {
        const size_t lf = fragment.find('\n');
        std::string_view line = fragment.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        out += "    ";
        out += line;
        out += '\n';
        if (lf == std::string_view::npos) break;
        fragment.remove_prefix(lf + 1);
    }
}

}  // namespace

int cmd_explain(const Files& files) {
    if (files.empty()) {
        write_stderr("explain needs a code, for example ZR213\n");
        return 2;
    }
    const auto code = diagnostics::parse_code(files.front());
    if (!code) {
        write_stderr(files.front() + " is not a known diagnostic code\n");
        return 2;
    }
    const Explanation& entry = explanation_entry(*code);
    std::string out;
    out += diagnostics::code_text(*code);
    out += ": ";
    out += diagnostics::title(*code);
    out += "\nseverity: ";
    out += diagnostics::severity_word(diagnostics::severity(*code));
    out += "\nphase: ";
    out += diagnostics::stage_word(diagnostics::stage(*code));
    out += "\n\n";
    out += entry.text;
    out += '\n';
    if (!entry.rejected.empty()) {
        out += "\nRejected:\n\n";
        append_fragment(out, entry.rejected);
        out += "\nAccepted:\n\n";
        append_fragment(out, entry.accepted);
    }
    write_stdout(out);
    return 0;
}

}  // namespace zrl::driver
