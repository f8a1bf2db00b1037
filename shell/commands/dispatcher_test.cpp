#include <set>

#include "shell/commands/command_table.h"
#include "shell/commands/test_fixture.h"

namespace shell::commands {
namespace {

using testing::CommandsTest;

// Cross-checks of the table's transcription: numbers in order, names distinct.
TEST(CommandTable, RowsInMatchingOrder) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
    EXPECT_EQ(COMMANDS[i].number, static_cast<int>(i) + 1) << COMMANDS[i].name;
    EXPECT_TRUE(names.insert(COMMANDS[i].name).second) << COMMANDS[i].name;
    EXPECT_NE(COMMANDS[i].body, nullptr) << COMMANDS[i].name;
  }
  int tasks = 0;
  for (const CommandRow& r : COMMANDS) tasks += r.runs == Runs::task;
  EXPECT_EQ(tasks, 11);
}

TEST_F(CommandsTest, NamesMatchExactly) {
  start();
  struct Case {
    const char* name;
    const char* args;
    bool ok;
    const char* answer;
  };
  const Case cases[] = {
      {"get_app_language", "{}", true, "\"fr\""},
      {"Get_App_Language", "{}", false, "command Get_App_Language not found"},
      {"get_app_language ", "{}", false, "command get_app_language  not found"},
      {"", "{}", false, "command  not found"},
      {"nope", "[1]", false, "command nope not found"},  // the name is looked up first
      {"is_dev_mode", "", true, "false"},
      {"is_dev_mode", "null", true, "false"},
      {"is_dev_mode", "{\"extra\": 1}", true, "false"},
      {"is_dev_mode", "[]", false, "invalid args for command `is_dev_mode`: invalid type: sequence, expected a map"},
      {"is_dev_mode", "{", false,
       "invalid args for command `is_dev_mode`: parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
       "expected string literal"},
  };
  for (const Case& c : cases) {
    const auto a = invoke(c.name, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.args;
    EXPECT_EQ(a.value, c.answer) << c.name << " " << c.args;
  }
}

// Every kind of argument, through a command that takes it; each error names the key and the
// command, and comes before any work.
TEST_F(CommandsTest, ArgumentErrors) {
  start();
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      // text
      {"read_text_file", "{}", "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"},
      {"read_text_file", R"({"path": null})", "invalid args `path` for command `read_text_file`: invalid type: null, expected a string"},
      {"read_text_file", R"({"path": 3})", "invalid args `path` for command `read_text_file`: invalid type: integer `3`, expected a string"},
      {"read_text_file", R"({"Path": "/x"})", "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"},
      {"switch_edition", "{}", "invalid args `editionId` for command `switch_edition`: command switch_edition missing required key editionId"},
      // the first missing argument in the table's order
      {"write_text_file", "{}", "invalid args `path` for command `write_text_file`: command write_text_file missing required key path"},
      {"write_text_file", R"({"path": "/tmp/x"})", "invalid args `content` for command `write_text_file`: command write_text_file missing required key content"},
      // list of text
      {"menu_conditions", R"({"modules": []})", "invalid args `features` for command `menu_conditions`: command menu_conditions missing required key features"},
      {"menu_conditions", R"({"modules": null, "features": []})", "invalid args `modules` for command `menu_conditions`: invalid type: null, expected a sequence"},
      {"menu_conditions", R"({"modules": "zrl", "features": []})", "invalid args `modules` for command `menu_conditions`: invalid type: string \"zrl\", expected a sequence"},
      {"menu_conditions", R"({"modules": ["a", 1], "features": []})", "invalid args `modules` for command `menu_conditions`: invalid type: integer `1`, expected a string"},
      // boolean
      {"set_minimize_to_tray", "{}", "invalid args `enabled` for command `set_minimize_to_tray`: command set_minimize_to_tray missing required key enabled"},
      {"set_minimize_to_tray", R"({"enabled": null})", "invalid args `enabled` for command `set_minimize_to_tray`: invalid type: null, expected a boolean"},
      {"set_minimize_to_tray", R"({"enabled": "true"})", "invalid args `enabled` for command `set_minimize_to_tray`: invalid type: string \"true\", expected a boolean"},
      {"resolve_authorization", R"({"clientId": "a", "authorized": 1, "remember": false})", "invalid args `authorized` for command `resolve_authorization`: invalid type: integer `1`, expected a boolean"},
      // optional text
      {"phreeqc_chemin", R"({"epingle": 5})", "invalid args `epingle` for command `phreeqc_chemin`: invalid type: integer `5`, expected a string"},
      // optional number
      {"echelle_definir", R"({"facteur": "1.5"})", "invalid args `facteur` for command `echelle_definir`: invalid type: string \"1.5\", expected f64"},
      // optional boolean
      {"zrl_executer", R"({"jeton": 1, "source": "", "conserver": "oui"})", "invalid args `conserver` for command `zrl_executer`: invalid type: string \"oui\", expected a boolean"},
      // 32-bit signed integer
      {"fenetre_panneau_deplacer", R"({"label": "panneau-1", "y": 0})", "invalid args `x` for command `fenetre_panneau_deplacer`: command fenetre_panneau_deplacer missing required key x"},
      {"fenetre_panneau_deplacer", R"({"label": "panneau-1", "x": null, "y": 0})", "invalid args `x` for command `fenetre_panneau_deplacer`: invalid type: null, expected i32"},
      {"fenetre_panneau_deplacer", R"({"label": "panneau-1", "x": 1.5, "y": 0})", "invalid args `x` for command `fenetre_panneau_deplacer`: invalid type: floating point `1.5`, expected i32"},
      {"fenetre_panneau_deplacer", R"({"label": "panneau-1", "x": 2147483648, "y": 0})", "invalid args `x` for command `fenetre_panneau_deplacer`: invalid value: integer `2147483648`, expected i32"},
      {"fenetre_panneau_deplacer", R"({"label": "panneau-1", "x": 0, "y": -2147483649})", "invalid args `y` for command `fenetre_panneau_deplacer`: invalid value: integer `-2147483649`, expected i32"},
      // unsigned 64-bit integer
      {"zrl_interrompre", "{}", "invalid args `jeton` for command `zrl_interrompre`: command zrl_interrompre missing required key jeton"},
      {"zrl_interrompre", R"({"jeton": null})", "invalid args `jeton` for command `zrl_interrompre`: invalid type: null, expected u64"},
      {"zrl_interrompre", R"({"jeton": "7"})", "invalid args `jeton` for command `zrl_interrompre`: invalid type: string \"7\", expected u64"},
      {"zrl_interrompre", R"({"jeton": 7.0})", "invalid args `jeton` for command `zrl_interrompre`: invalid type: floating point `7.0`, expected u64"},
      {"zrl_interrompre", R"({"jeton": -1})", "invalid args `jeton` for command `zrl_interrompre`: invalid value: integer `-1`, expected u64"},
      {"zrl_interrompre", R"({"jeton": 9007199254740993})", "invalid args `jeton` for command `zrl_interrompre`: invalid value: integer `9007199254740993`, expected u64 no greater than 2^53 (9007199254740992)"},
      {"zrl_interrompre", R"({"jeton": 18446744073709551615})", "invalid args `jeton` for command `zrl_interrompre`: invalid value: integer `18446744073709551615`, expected u64 no greater than 2^53 (9007199254740992)"},
      {"zrl_interrompre", R"({"jeton": 18446744073709551616})", "invalid args `jeton` for command `zrl_interrompre`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      // optional array of four 32-bit signed integers
      {"fenetre_panneau_ouvrir", R"({"panneaux": [], "geometrie": [1, 2, 3]})", "invalid args `geometrie` for command `fenetre_panneau_ouvrir`: invalid length 3, expected an array of four i32"},
      {"fenetre_panneau_ouvrir", R"({"panneaux": [], "geometrie": {"x": 1}})", "invalid args `geometrie` for command `fenetre_panneau_ouvrir`: invalid type: map, expected an array of four i32"},
      {"fenetre_panneau_ouvrir", R"({"panneaux": [], "geometrie": [1, 2, 3, 4294967296]})", "invalid args `geometrie` for command `fenetre_panneau_ouvrir`: invalid value: integer `4294967296`, expected i32"},
  };
  for (const Case& c : cases) {
    const auto a = invoke(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name << " " << c.args;
    EXPECT_EQ(a.value, c.error) << c.name << " " << c.args;
  }
  // No work was done: nothing was logged or read.
  EXPECT_FALSE(has_out("[Command] read_text_file: /x"));
}

// Rows of commands not built yet answer their interim failure after reading their arguments;
// task rows answer from another thread.
TEST_F(CommandsTest, RowsRunOnTheLoopOrAsTasks) {
  start();
  struct Case {
    const char* name;
    const char* args;
    bool task;
    const char* answer;
  };
  const Case cases[] = {
      {"zrl_interrompre", R"({"jeton": 9007199254740992})", true, "false"},
      {"zrl_epingler", "{}", false, "null"},
      {"fenetres_panneaux_lister", "{}", false, "[]"},
      {"fenetre_panneau_fermer", R"({"label": "inconnu"})", true, "null"},
      {"fenetre_panneau_geometrie", R"({"label": "inconnu"})", false, nullptr},
      {"echelle_definir", "{}", true, nullptr},
      {"ecrans_lister", "{}", false, nullptr},
  };
  for (const Case& c : cases) {
    const auto reply = invoke_and_wait(c.name, c.args);
    if (c.answer) {
      EXPECT_TRUE(reply.ok) << c.name << ": " << reply.value;
      EXPECT_EQ(reply.value, c.answer) << c.name;
    }
    EXPECT_EQ(reply.thread != std::this_thread::get_id(), c.task) << c.name;
  }
}

// Several tasks run at once, and the dispatcher's end waits for those still running.
TEST_F(CommandsTest, TasksRunTogether) {
  start();
  std::vector<std::future<testing::WaitingSink::Reply>> futures;
  for (int i = 0; i < 8; ++i) {
    auto sink = std::make_shared<testing::WaitingSink>();
    futures.push_back(sink->future());
    dispatcher->handle(platform::CommandRequest{"main", "corvane://app", "zrl_interrompre", R"({"jeton": 7})"},
                       platform::CommandResponder(sink));
  }
  dispatcher.reset();
  for (auto& f : futures) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(f.get().value, "false");
  }
}

}  // namespace
}  // namespace shell::commands
