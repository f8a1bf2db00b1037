/*
 * Pins the writer's output down to the byte and tests replacing a file with it. Some tests build a
 * small graph and search its text for one fragment, while the full example from
 * every_record_graph() is compared whole with a stored file. Others give the writer a value it
 * must refuse and check the message, whose path leads to the member.
 */
#include "zrl/ir/model_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "base/atomic_file.h"
#include "zrl/ir/testdata/every_record_graph.h"

namespace zrl::ir {
namespace {

using test_graphs::every_record_graph;

std::string testdata(const std::string& name) {
    auto text = base::read_whole_file(std::string(PROJECT_SOURCE_ROOT) + "/zrl/ir/testdata/" + name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}

TEST(ModelFile, EveryRecordIsWrittenByteForByte) {
    // The stored file and every_record_graph() describe the same graph, so a change to one needs
    // the same change in the other. The tests of the reader use this file too.
    auto text = model_graph_to_json(every_record_graph());
    ASSERT_TRUE(text.has_value()) << display_text(text.error());
    EXPECT_EQ(*text, testdata("every_record.zrlir.json"));
}

TEST(ModelFile, WritingTwiceGivesTheSameText) {
    const ModelGraph g = every_record_graph();
    EXPECT_EQ(model_graph_to_json(g).value(), model_graph_to_json(g).value());
}

TEST(ModelFile, EmptyGraphHasEmptyListsAndNulls) {
    ModelGraph g;
    g.provenance.ir_version = "1.4";
    // Members without a value are written too, as null or as an empty list, so this text shows the
    // complete order of the root's members. It ends at the brace, without a line break.
    const std::string expected =
        "{\n"
        "  \"meta\": {\n"
        "    \"title\": null,\n    \"author\": null,\n    \"date\": null,\n    \"version\": null,\n"
        "    \"language\": null,\n    \"description\": null,\n    \"license\": null,\n    \"reference\": "
        "null\n"
        "  },\n"
        "  \"provenance\": {\n"
        "    \"source_path\": null,\n    \"source_sha256\": null,\n    \"databases\": [],\n"
        "    \"generator\": null,\n    \"ir_version\": \"1.4\"\n"
        "  },\n"
        "  \"conditions\": {\n"
        "    \"temperature_k\": null,\n    \"pressure_bar\": null,\n    \"ph\": null,\n    \"eh_mv\": null,\n"
        "    \"ionic_strength\": null\n"
        "  },\n"
        "  \"parameters\": [],\n  \"species\": [],\n  \"isotopes\": [],\n  \"reservoirs\": [],\n"
        "  \"processes\": [],\n  \"samples\": [],\n  \"identifications\": [],\n  \"requires\": [],\n"
        "  \"backends\": [],\n  \"simulation\": null,\n  \"outputs\": [],\n  \"sampling_seconds\": null,\n"
        "  \"exports\": []\n"
        "}";
    EXPECT_EQ(model_graph_to_json(g).value(), expected);
}

// Numbers of the file form, as the value of `sampling_seconds`.
TEST(ModelFile, NumberForms) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole numbers get ".0", so they stay floating numbers in the file. The plain form reaches
    // down to 1e-5 and up to 1e15; 1e-6 and 1e16 have an exponent, with a plus sign when it is
    // positive. The digits are the fewest that read back as the same double, which for 0.1 + 0.2
    // takes seventeen. The last value is 2^53 + 1, which a double cannot hold: the literal itself
    // is already 9007199254740992.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {0.25, "0.25"},
        {12.34, "12.34"},
        {298.15, "298.15"},
        {-2.5, "-2.5"},
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {2.5e20, "2.5e+20"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789012345.6, "123456789012345.6"},
        {9007199254740993.0, "9007199254740992.0"},
    };
    for (const Case& c : cases) {
        ModelGraph g;
        g.sampling_seconds = c.value;
        const std::string text = model_graph_to_json(g).value().str();
        // The name before the number and the comma after it make the match exact: "1.0" alone
        // would also be found in "11.0" or "1.05".
        EXPECT_NE(text.find("\n  \"sampling_seconds\": " + std::string(c.text) + ",\n"), std::string::npos)
            << c.text;
    }
}

TEST(ModelFile, StringEscapes) {
    struct Case {
        std::string text;
        const char* json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"a/b", "\"a/b\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x01", 1), "\"\\u0001\""},
        {std::string("\x00", 1), "\"\\u0000\""},
        {"\x1f\x0b", "\"\\u001f\\u000b\""},
        {"\x7f", "\"\x7f\""},
        {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        ModelGraph g;
        g.meta.title = c.text;
        const std::string text = model_graph_to_json(g).value().str();
        EXPECT_NE(text.find("\"title\": " + std::string(c.json) + ",\n"), std::string::npos) << c.json;
    }
}

// Each Subject variant carries its members beside `kind`.
TEST(ModelFile, SubjectVariants) {
    struct Case {
        Subject subject;
        const char* json;
    };
    // The fragments include the indentation, eight spaces for members, because the subject lies
    // three levels down in simulation.stop. The index 4294967295 shows that the full unsigned
    // range is written.
    const Case cases[] = {
        {SubjectTime{}, "{\n        \"kind\": \"time\"\n      }"},
        {SubjectAmount{1, 2},
         "{\n        \"kind\": \"amount\",\n        \"reservoir\": 1,\n        \"species\": 2\n      }"},
        {SubjectComposition{1, 2},
         "{\n        \"kind\": \"composition\",\n        \"reservoir\": 1,\n        \"isotope\": 2\n      }"},
        {SubjectPoolComposition{1, 2, 3},
         "{\n        \"kind\": \"pool_composition\",\n        \"reservoir\": 1,\n        \"species\": 2,\n"
         "        \"isotope\": 3\n      }"},
        {SubjectFractionRemaining{4, 5},
         "{\n        \"kind\": \"fraction_remaining\",\n        \"reservoir\": 4,\n        \"species\": 5\n  "
         "    }"},
        {SubjectFractionReacted{4294967295U, 0},
         "{\n        \"kind\": \"fraction_reacted\",\n        \"reservoir\": 4294967295,\n        "
         "\"species\": 0\n"
         "      }"},
    };
    for (const Case& c : cases) {
        ModelGraph g;
        g.simulation = Simulation{
            "", {}, {}, std::nullopt, Progress::extent, StopCondition{c.subject, Comparison::less, 1}};
        const std::string text = model_graph_to_json(g).value().str();
        EXPECT_NE(text.find("\"progress\": \"extent\",\n    \"stop\": {\n      \"subject\": " +
                            std::string(c.json) +
                            ",\n      \"comparison\": \"less\",\n      \"value\": 1.0\n    }"),
                  std::string::npos)
            << c.json;
    }
}

// A graph with a non-finite number could not be read back as the same graph: refused.
TEST(ModelFile, NonFiniteNumbersAreRefusedWithTheirPlace) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*change)(ModelGraph&, double);
        double value;
        const char* message;
    };
    // The changes rely on the example graph: isotope 0 has a standard, the simulation has a stop
    // condition, and parameter 1 is a binary expression, or std::get would throw. The paths use
    // the names of the file, so each step into an expression adds an "of", as in value.of.lhs.of.
    const Case cases[] = {
        {[](ModelGraph& g, double v) { g.isotopes[0].standard->ratio = v; }, nan,
         "the value at isotopes[0].standard.ratio is not a finite number (NaN)"},
        {[](ModelGraph& g, double v) { g.reservoirs[0].pools[0].compositions[0].ratio = v; }, inf,
         "the value at reservoirs[0].pools[0].compositions[0].ratio is not a finite number (inf)"},
        {[](ModelGraph& g, double v) { g.simulation->stop->value = v; }, -inf,
         "the value at simulation.stop.value is not a finite number (-inf)"},
        {[](ModelGraph& g, double v) {
             std::get<ExprBinary>(g.parameters[1].value->node).lhs = Expr::constant(v);
         },
         inf, "the value at parameters[1].value.of.lhs.of is not a finite number (inf)"},
        {[](ModelGraph& g, double v) { g.samples[0].series[2] = v; }, nan,
         "the value at samples[0].series[2] is not a finite number (NaN)"},
        {[](ModelGraph& g, double v) { g.conditions.temperature_k = v; }, inf,
         "the value at conditions.temperature_k is not a finite number (inf)"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh graph, so the message can only come from its own change.
        ModelGraph g = every_record_graph();
        c.change(g, c.value);
        auto text = model_graph_to_json(g);
        ASSERT_FALSE(text.has_value()) << c.message;
        EXPECT_EQ(display_text(text.error()), std::string("encoding the graph: ") + c.message);
    }
}

TEST(ModelFile, TextThatIsNotUtf8IsRefused) {
    ModelGraph g = every_record_graph();
    // 0xFF occurs in no UTF-8 text. The reader refuses such bytes, so a file with them could not
    // be read back.
    g.species[1].formula = "Cr\xFF";
    auto text = model_graph_to_json(g);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(display_text(text.error()),
              "encoding the graph: the value at species[1].formula is text that is not valid UTF-8");
}

// Deep expressions are written whole, without recursion.
TEST(ModelFile, DeepExpressionIsWrittenWhole) {
    Expr e = Expr::time();
    const int depth = 1500;  // the indentation grows with depth, so the text grows quadratically
    // Each pass moves the tree built so far into a new outer node, so the time node ends up
    // innermost, below 1500 negations.
    for (int i = 0; i < depth; ++i) e = Expr::unary(UnaryOp::negate, std::move(e));
    ModelGraph g;
    g.parameters.push_back({0, "deep", std::nullopt, std::move(e)});
    const std::string text = model_graph_to_json(g).value().str();
    std::size_t count = 0;
    // The ++pos steps past the start of the last match; without it the same one would be found
    // again without end.
    for (std::size_t pos = 0; (pos = text.find("\"negate\"", pos)) != std::string::npos; ++pos) ++count;
    EXPECT_EQ(count, static_cast<std::size_t>(depth));
    // The innermost node is in the text, so the writer got to the bottom and did not stop at some
    // depth.
    EXPECT_NE(text.find("\"kind\": \"time\""), std::string::npos);
}

TEST(ModelFile, WriteModelFileReplacesTheFile) {
    // The process id keeps test runs that go on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("zrl_ir_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "m.zrlir.json").string();
    // The file has other content first, so the test covers replacing and not just creating.
    ASSERT_TRUE(base::write_file_atomically(path, "old").has_value());
    ASSERT_TRUE(write_model_file(path, every_record_graph()).has_value());
    EXPECT_EQ(base::read_whole_file(path).value(), testdata("every_record.zrlir.json"));

    // The directories "no" and "such" do not exist and are not created, so the graph is encoded
    // but the file cannot be written.
    auto missing = write_model_file((dir / "no" / "such" / "m.zrlir.json").string(), every_record_graph());
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(std::holds_alternative<FileWriteError>(missing.error()));

    // The infinity makes the encoding fail before anything is written, so the file from the first
    // write must still be whole afterwards.
    ModelGraph bad;
    bad.sampling_seconds = std::numeric_limits<double>::infinity();
    auto refused = write_model_file(path, bad);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<ModelFileError>(refused.error()));
    EXPECT_EQ(base::read_whole_file(path).value(), testdata("every_record.zrlir.json"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zrl::ir
