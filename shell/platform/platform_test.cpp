#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "shell/platform/bridge_policy.h"
#include "shell/platform/command_bridge.h"
#include "shell/platform/embedded_assets.h"
#include "shell/platform/key_value_store.h"

namespace shell::platform {
namespace {

TEST(OriginOf, Table) {
    struct Case {
        const char* uri;
        std::optional<std::string> origin;
    };
    const Case cases[] = {
        {"http://localhost:8001/", "http://localhost:8001"},
        {"HTTP://LocalHost:8001/static/x.html?p=1", "http://localhost:8001"},
        {"http://localhost:80/", "http://localhost"},
        {"http://localhost/", "http://localhost"},
        {"https://localhost:443", "https://localhost"},
        {"http://localhost:08001/", "http://localhost:8001"},
        {"http://evil@localhost:8001/", "http://localhost:8001"},
        {"http://localhost:8001@evil.example/", "http://evil.example"},
        {"corvane://app/index.html", "corvane://app"},
        {"http://[::1]:8001/", "http://[::1]:8001"},
        {"http://localhost:80x/", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
        {"://x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
}

TEST(BridgePolicy, TrustsExactOriginsInListedWindows) {
    BridgePolicy policy{{{"corvane://app", {}}, {"http://localhost:8001", {"main", "panneau-1"}}}};
    struct Case {
        const char* label;
        const char* uri;
        bool allowed;
    };
    const Case cases[] = {
        {"splashscreen", "corvane://app/splash_corvane.html", true},
        {"main", "corvane://app/index.html", true},
        {"main", "http://localhost:8001/", true},
        {"panneau-1", "http://localhost:8001/static/panneau_detache.html?p=a", true},
        {"splashscreen", "http://localhost:8001/", false},
        {"panneau-2", "http://localhost:8001/", false},
        {"main", "http://localhost:8002/", false},
        {"main", "http://localhost/", false},
        {"main", "https://localhost:8001/", false},
        {"main", "http://127.0.0.1:8001/", false},
        {"main", "http://localhost.evil.example:8001/", false},
        {"main", "corvane://other/index.html", false},
        {"main", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy.allows(c.label, c.uri), c.allowed) << c.label << " " << c.uri;

    // A closed origin is refused everywhere, the others stay as they were; it can open again.
    policy.set_open("http://localhost:8001", false);
    EXPECT_FALSE(policy.allows("main", "http://localhost:8001/"));
    EXPECT_FALSE(policy.allows("panneau-1", "http://localhost:8001/static/panneau_detache.html?p=a"));
    EXPECT_TRUE(policy.allows("main", "corvane://app/index.html"));
    policy.set_open("http://localhost:8001", true);
    EXPECT_TRUE(policy.allows("main", "http://localhost:8001/"));
}

TEST(KeyPathComponents, StayInsideTheirFolder) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(key_path_components("Software\\Corvane"), (Parts{"Software", "Corvane"}));
    EXPECT_EQ(key_path_components("Software//Corvane\\"), (Parts{"Software", "Corvane"}));
    EXPECT_EQ(key_path_components("SOFTWARE\\Corvane\\ZRL\\Cli"),
              (Parts{"SOFTWARE", "Corvane", "ZRL", "Cli"}));
    EXPECT_EQ(key_path_components(".hidden\\a.b"), (Parts{"%2Ehidden", "a.b"}));
    EXPECT_EQ(key_path_components("x\\a:b*\xc3\xa9"), (Parts{"x", "a%3Ab%2A%C3%A9"}));
    EXPECT_EQ(key_path_components(std::string_view("a\0b", 3)), (Parts{"a%00b"}));
    EXPECT_FALSE(key_path_components("Software\\..\\..\\etc"));
    EXPECT_FALSE(key_path_components("./x"));
    EXPECT_FALSE(key_path_components("\\\\"));
    EXPECT_EQ(encode_key_component("Language"), "Language");
    EXPECT_EQ(encode_key_component("..value"), "%2E.value");
}

TEST(EmbeddedAssets, DecompressesAndRejectsCorruptData) {
    const std::string page = "<html><body>Loading Corvane...\n</body></html>";
    std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(page.size()));
    std::size_t size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                                      reinterpret_cast<const std::uint8_t*>(page.data()), &size,
                                      packed.data()));
    EmbeddedAsset asset{"index.html", "text/html", std::span(packed.data(), size), page.size(), ""};
    EXPECT_EQ(decompress_asset(asset), page);
    asset.size = page.size() + 1;  // the table lies about the size
    EXPECT_FALSE(decompress_asset(asset));
    asset.size = page.size();
    packed[size / 2] ^= 0x5A;
    EXPECT_FALSE(decompress_asset(asset).has_value() && *decompress_asset(asset) == page);
}

struct RecordingSink final : ReplySink {
    void resolve(std::string json) override { answers.push_back("ok " + json); }
    void reject(std::string text) override { answers.push_back("err " + text); }
    std::vector<std::string> answers;
};

TEST(CommandResponder, AnswersExactlyOnceAndRejectsWhenDropped) {
    auto sink = std::make_shared<RecordingSink>();
    {
        CommandResponder r(sink);
        r.resolve("1");
        r.reject("late");
        r.resolve("2");
    }
    { CommandResponder dropped(sink); }
    {
        CommandResponder a(sink);
        CommandResponder b(std::move(a));
        b = CommandResponder(sink);  // the replaced invocation is rejected, not lost
    }
    EXPECT_EQ(sink->answers, (std::vector<std::string>{"ok 1", "err the command ended without an answer",
                                                       "err the command ended without an answer",
                                                       "err the command ended without an answer"}));
}

}  // namespace
}  // namespace shell::platform
