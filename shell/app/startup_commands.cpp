/*
 * Answers a fixed set of bridge commands by looking their names up in a compile-time table. A
 * request passes through argument parsing, a linear search, the matching function and
 * serialisation to compact JSON; a failure at one of these steps turns into a rejection carrying
 * its own text. Each return path settles the responder exactly once, and nothing is kept between
 * calls.
 */
#include "shell/app/startup_commands.h"

#include <array>
#include <expected>
#include <string_view>

#include "shell/app/shell.h"
#include "shell/app/window_config.h"

namespace shell::app {
namespace {

using Answer = std::expected<Json, std::string>;

struct StartupCommand {
  std::string_view name;
  // A plain function pointer, so entries must be lambdas without captures; this lets the table be
  // constexpr, and state comes in through `shell`.
  Answer (*run)(Shell& shell, const Json& arguments);
};

constexpr std::array startup_commands{
    StartupCommand{"get_app_language", [](Shell& s, const Json&) -> Answer { return Json(s.settings().app_language()); }},
    StartupCommand{"is_dev_mode", [](Shell&, const Json&) -> Answer { return Json(false); }},
    StartupCommand{"list_known_editions",
                   [](Shell& s, const Json&) -> Answer {
                     Json out = Json::array();
                     for (const auto& e : list_known_editions(s.editions().manifest().id))
                       out.push_back(serialize_edition_info(e));
                     return out;
                   }},
    StartupCommand{"current_edition_info",
                   [](Shell& s, const Json&) -> Answer {
                     return serialize_edition_info(current_edition_info(s.editions().manifest()));
                   }},
    StartupCommand{"app_version", [](Shell&, const Json&) -> Answer { return Json(std::string(app_version)); }},
};

}  // namespace

void handle_startup_command(Shell& shell, platform::CommandRequest request, platform::CommandResponder responder) {
  auto arguments = parse_lenient_json(request.arguments_json);
  // Checked before the name lookup, so an unknown command sent with `[1]` gets this message, not
  // "not found".
  if (!arguments || !arguments->is_object()) return responder.reject("invalid args for command " + request.name);
  for (const StartupCommand& c : startup_commands) {
    if (c.name != request.name) continue;
    auto answer = c.run(shell, *arguments);
    if (!answer) return responder.reject(answer.error());
    auto json = to_compact_json(*answer);
    if (!json) return responder.reject(json.error());
    return responder.resolve(std::move(*json));
  }
  responder.reject("command " + request.name + " not found");
}

}  // namespace shell::app
