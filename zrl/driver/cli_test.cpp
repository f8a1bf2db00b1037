/*
 * Tests option parsing, the command table and the help texts without running a command body.
 * Parsing is driven by a table of cases, each giving a command, its arguments and either an error
 * text or the expected options. Most checks use the real command table, so a changed flag,
 * synopsis or description there shows up here; only the padding test brings rows of its own.
 */
#include "zrl/driver/cli.h"

#include <gtest/gtest.h>

namespace zrl::driver {
namespace {

using sema::Profile;

// Fetches the real row, so the cases depend on which options that command allows.
const CommandSpec& row(std::string_view name) {
    const CommandSpec* spec = find_command(name);
    EXPECT_NE(spec, nullptr) << name;
    return *spec;
}

// A non-empty error text makes the case expect a failure with exactly that message, and its
// options are then not looked at.
struct OptionsCase {
    const char* name;
    std::string_view command;
    std::vector<std::string> args;
    // Expected result: either an error text or the parsed options.
    std::string error;
    CommandOptions options;
};

// Everything but the names keeps its default, so a case that uses this alone also expects the Core
// profile, no output and both flags off.
CommandOptions files(std::vector<std::string> names) {
    CommandOptions o;
    o.files = std::move(names);
    return o;
}

// Works on its own copy and returns it, so a case can name just the field that differs. The change
// is any callable that takes the options by reference.
CommandOptions with(CommandOptions o, auto change) {
    change(o);
    return o;
}

// Besides plain successes, the cases fix the finer rules: a value may look like an option, a later
// value replaces an earlier one, and joined forms such as "-oout.json" are not split. In "first
// error wins", parsing stops at "--json" and never notices that "--profile" lacks its value.
std::vector<OptionsCase> options_cases() {
    return {
        {"nothing", "check", {}, "", {}},
        {"profile between files",
         "check",
         {"a.zrl", "--profile", "extended", "b.zrl"},
         "",
         with(files({"a.zrl", "b.zrl"}), [](auto& o) { o.profile = Profile::Extended; })},
        {"later profile replaces",
         "build",
         {"--profile", "extended", "--profile", "identification", "m"},
         "",
         with(files({"m"}), [](auto& o) { o.profile = Profile::Identification; })},
        {"profile core", "parse", {"--profile", "core", "m"}, "", files({"m"})},
        {"output takes an option-like value",
         "build",
         {"-o", "-x", "m.zrl"},
         "",
         with(files({"m.zrl"}), [](auto& o) { o.output = "-x"; })},
        {"later output replaces",
         "run",
         {"-o", "a", "m", "-o", "b", "r"},
         "",
         with(files({"m", "r"}), [](auto& o) { o.output = "b"; })},
        {"json twice",
         "parse",
         {"--json", "m", "--json"},
         "",
         with(files({"m"}), [](auto& o) { o.json = true; })},
        {"check flag",
         "fmt",
         {"--check", "a", "b"},
         "",
         with(files({"a", "b"}), [](auto& o) { o.check = true; })},
        {"empty argument is a file", "check", {""}, "", files({""})},
        {"trailing output", "build", {"m.zrl", "-o"}, "-o needs a path", {}},
        {"trailing profile", "check", {"m.zrl", "--profile"}, "--profile needs a name", {}},
        {"profile in capitals",
         "check",
         {"--profile", "Extended"},
         "unknown profile Extended, expected core, identification or extended",
         {}},
        {"profile value that is an option",
         "check",
         {"--profile", "--json"},
         "unknown profile --json, expected core, identification or extended",
         {}},
        {"json on check", "check", {"--json"}, "unknown option --json for this command", {}},
        {"profile on fmt", "fmt", {"--profile", "core"}, "unknown option --profile for this command", {}},
        {"output on parse", "parse", {"-o", "x"}, "unknown option -o for this command", {}},
        {"check on build", "build", {"--check"}, "unknown option --check for this command", {}},
        {"version after a command", "check", {"--version"}, "unknown option --version for this command", {}},
        {"lone dash", "fmt", {"-"}, "unknown option - for this command", {}},
        {"double dash", "fmt", {"--", "x"}, "unknown option -- for this command", {}},
        {"joined profile",
         "check",
         {"--profile=extended"},
         "unknown option --profile=extended for this command",
         {}},
        {"joined output", "build", {"-oout.json"}, "unknown option -oout.json for this command", {}},
        {"explain takes no option", "explain", {"ZR001", "-V"}, "unknown option -V for this command", {}},
        {"first error wins", "check", {"--json", "--profile"}, "unknown option --json for this command", {}},
    };
}

// The fields are compared one by one, so a new field of CommandOptions is not tested until it gets
// a line here.
TEST(ParseCommandOptionsTest, Table) {
    for (const auto& c : options_cases()) {
        const auto got = parse_command_options(row(c.command), c.args);
        if (!c.error.empty()) {
            // An assertion rather than an expectation, because error() may only be read when there
            // is no value. A failure here ends the whole table, not just this case.
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error(), c.error) << c.name;
            continue;
        }
        // The error text after the macro is evaluated only when the assertion fails, which is
        // exactly when there is an error to read.
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
        EXPECT_EQ(got->files, c.options.files) << c.name;
        EXPECT_EQ(got->profile, c.options.profile) << c.name;
        EXPECT_EQ(got->output, c.options.output) << c.name;
        EXPECT_EQ(got->json, c.options.json) << c.name;
        EXPECT_EQ(got->check, c.options.check) << c.name;
    }
}

// Fixes the order as well as the names, since the usage text prints the rows as they stand. The
// two lookups show that case matters and that an empty name matches no row.
TEST(CommandTableTest, RowsInUsageOrder) {
    std::vector<std::string_view> names;
    for (const CommandSpec& spec : command_table()) names.push_back(spec.name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"check", "parse", "build", "run", "fmt", "explain"}));
    EXPECT_EQ(find_command("CHECK"), nullptr);
    EXPECT_EQ(find_command(""), nullptr);
}

// Only the first row is padded: "a <x>" has 5 characters and gets 18 spaces before the two that
// separate the columns. The other heads have 27 and 30 characters, more than 23, so they run on
// uncut. The null bodies do no harm, as formatting never calls them.
TEST(UsageTest, CommandListPadsToTheSynopsisWidth) {
    const CommandSpec rows[] = {
        {"a", "short", "<x>", false, false, false, false, nullptr},
        {"long", "wide", "<exactly-the-width-xx>", false, false, false, false, nullptr},
        {"longer", "cut never", "<wider-than-the-column>", false, false, false, false, nullptr},
    };
    EXPECT_EQ(format_command_list(rows),
              "  a <x>                    short\n"
              "  long <exactly-the-width-xx>  wide\n"
              "  longer <wider-than-the-column>  cut never");
    EXPECT_EQ(format_command_list({}), "");
}

// Of the four flags, run has only the one for output set and explain has none, yet both list
// --help, which depends on no flag.
TEST(UsageTest, HelpListsOnlyTheRowsOptions) {
    EXPECT_EQ(command_help_text(row("run")),
              "usage: zrl run [options] <model> [<results>]\n\nexecute a lowered model\n\noptions:\n"
              "  -o <path>          write here instead of beside the input\n"
              "  --help             print this text and exit\n");
    EXPECT_EQ(command_help_text(row("explain")),
              "usage: zrl explain [options] <code>\n\ndescribe a diagnostic code\n\noptions:\n"
              "  --help             print this text and exit\n");
}

}  // namespace
}  // namespace zrl::driver
