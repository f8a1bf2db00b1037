/*
 * Turns the argument list into one command call and its exit code. Version and help requests are
 * answered first; otherwise the first argument selects a row of the command table, the rest is
 * parsed against the flags of that row, and the row's body runs with the result. The same rows
 * supply the usage and help texts, so a command added to the table shows up there without a change
 * here. Requested text goes to standard output, complaints about the invocation to standard error
 * with code 2.
 */
#include "zrl/driver/cli.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "base/parallel.h"
#include "zrl/driver/output.h"
#include "zrl/driver/source_reader.h"

namespace zrl::driver {
namespace {

constexpr std::string_view kVersionLine = "zrl 0.1.0\n";

// The text "{commands}" has to stay in here: usage_text passes the position it finds straight to
// replace, which throws when there is none.
constexpr std::string_view kUsageTemplate =
    "usage: zrl <command> [options] <file>...\n"
    "\n"
    "  --version               print the version and exit\n"
    "  --help                  print this text, or a command's own\n"
    "\n"
    "commands:\n"
    "{commands}\n"
    "\n"
    "`zrl <command> --help` lists the options that command accepts.\n"
    "\n"
    "exit codes:\n"
    "  0  no errors\n"
    "  1  the source has errors, or fmt --check found a difference\n"
    "  2  bad invocation, or a file could not be read\n"
    "  3  this program has a defect and produced nothing trustworthy\n";

constexpr size_t kSynopsisWidth = 23;

bool is_help(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

}  // namespace

std::string format_command_list(std::span<const CommandSpec> rows) {
    std::string out;
    for (const CommandSpec& row : rows) {
        if (!out.empty()) out += '\n';
        std::string head(row.name);
        head += ' ';
        head += row.synopsis;
        // The test also guards the unsigned subtraction, which would wrap round for a longer head.
        // Such a head is kept whole and pushes its description to the right.
        if (head.size() < kSynopsisWidth) head.append(kSynopsisWidth - head.size(), ' ');
        out += "  ";
        out += head;
        out += "  ";
        out += row.description;
    }
    return out;
}

std::string usage_text() {
    std::string out(kUsageTemplate);
    constexpr std::string_view placeholder = "{commands}";
    out.replace(out.find(placeholder), placeholder.size(), format_command_list(command_table()));
    return out;
}

std::string command_help_text(const CommandSpec& row) {
    std::string out = "usage: zrl ";
    out += row.name;
    out += " [options] ";
    out += row.synopsis;
    out += "\n\n";
    out += row.description;
    out += "\n\noptions:\n";
    for (const OptionSpec& option : option_table()) {
        // The member pointer reads the row's own flag for this option. A null pointer means the
        // option is listed for every command.
        if (option.accepted != nullptr && !(row.*option.accepted)) continue;
        out += option.help_lines;
        out += '\n';
    }
    return out;
}

// One pass from left to right that stops at the first error. Options and files may be mixed, and a
// repeated option replaces the earlier value. The number of files is not judged here; that is left
// to the command bodies.
std::expected<CommandOptions, std::string> parse_command_options(const CommandSpec& row,
                                                                 std::span<const std::string> args) {
    CommandOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The row's flag is part of the condition, so an option this command does not take falls
        // through to the "unknown option" branch.
        if (arg == "-o" && row.takes_output) {
            if (i + 1 == args.size()) return std::unexpected(std::string("-o needs a path"));
            // The next argument is taken as the value whatever it looks like: "-o -x" sets the
            // output to "-x".
            options.output = args[++i];
        } else if (arg == "--profile" && row.takes_profile) {
            if (i + 1 == args.size()) return std::unexpected(std::string("--profile needs a name"));
            const std::string& value = args[++i];
            if (value == "core") {
                options.profile = sema::Profile::Core;
            } else if (value == "identification") {
                options.profile = sema::Profile::Identification;
            } else if (value == "extended") {
                options.profile = sema::Profile::Extended;
            } else {
                return std::unexpected("unknown profile " + value +
                                       ", expected core, identification or extended");
            }
        } else if (arg == "--json" && row.takes_json) {
            options.json = true;
        } else if (arg == "--check" && row.takes_check) {
            // The empty check comes first because front() needs a character. An empty argument
            // thus counts as a file name, while a lone "-" is refused.
            options.check = true;
        } else if (!arg.empty() && arg.front() == '-') {
            return std::unexpected("unknown option " + arg + " for this command");
        } else {
            options.files.push_back(arg);
        }
    }
    return options;
}

int cli_main(std::span<const std::string> args) {
    if (args.empty()) {
        write_stdout(usage_text());
        return 0;
    }
    const std::string& first = args.front();
    if (first == "-V" || first == "--version") {
        write_stdout(kVersionLine);
        return 0;
    }
    if (is_help(first)) {
        write_stdout(usage_text());
        return 0;
    }
    const CommandSpec* row = find_command(first);
    if (row == nullptr) {
        write_stderr("unknown command " + first + "\n\n" + usage_text());
        return 2;
    }
    const auto rest = args.subspan(1);
    // Looks through all remaining arguments before any parsing, so help wins even beside a bad
    // option, or where it stands as a value, as in "build -o --help".
    if (std::any_of(rest.begin(), rest.end(), [](const std::string& a) { return is_help(a); })) {
        write_stdout(command_help_text(*row));
        return 0;
    }
    auto options = parse_command_options(*row, rest);
    if (!options) {
        write_stderr(options.error() + "\n");
        return 2;
    }
    // Memory running out is the one failure that arrives as an exception; it ends the command
    // with the defect code and a message instead of an abort. Nothing half-made was written:
    // files are renamed into place only once complete. The message is written from pieces,
    // since little memory may be left.
    stop_cleanly_on_shortened_input(row->name);
    base::share_one_arena_under_address_limit();
    // A normal result returns from inside the try. The two empty handlers let control fall through
    // to the message below; std::length_error is what standard containers throw when asked to grow
    // past their maximum size. Other exceptions are not caught here.
    try {
        return row->body(*options);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    write_stderr("zrl: out of memory: the ");
    write_stderr(row->name);
    write_stderr(" command could not finish\n");
    return 3;
}

}  // namespace zrl::driver
