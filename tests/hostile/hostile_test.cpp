#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/process.h"

namespace {

namespace fs = std::filesystem;

// A model that formats differently from how it is written.
constexpr std::string_view kUnformatted = "TITLE\n  a model\n\n\n";
constexpr std::string_view kFormatted = "TITLE\n    a model\n";

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

Outcome run_zrl(const std::vector<std::string>& args, const fs::path& folder) {
    base::SpawnOptions o;
    o.argv = {ZRL_PROGRAM};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.working_folder = folder.string();
    o.stdout_mode = base::Stdio::pipe;
    o.stderr_mode = base::Stdio::pipe;
    auto child = base::spawn(o);
    EXPECT_TRUE(child.has_value());
    if (!child) return {};
    base::WaitOptions w;
    w.deadline = std::chrono::seconds(60);
    auto done = base::wait_with_deadline(*child, w);
    EXPECT_TRUE(done.has_value());
    if (!done) return {};
    return {done->status.signaled ? 128 + done->status.code : done->status.code, done->out.tail, done->err.tail};
}

class HostileTest : public ::testing::Test {
public:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("zrl-hostile-" + std::to_string(::getpid()) + "-" + info->name());
        fresh();
    }
    void TearDown() override { fs::remove_all(dir_); }
    void fresh() {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    void put(const std::string& name, std::string_view text, mode_t mode = 0644) const {
        ASSERT_TRUE(base::write_file_atomically(at(name), text).has_value());
        ASSERT_EQ(::chmod(at(name).c_str(), mode), 0);
    }
    std::string text_of(const std::string& name) const { return base::read_whole_file(at(name)).value_or("<missing>"); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

TEST_F(HostileTest, FmtTargets) {
    struct Case {
        const char* name;
        void (*prepare)(HostileTest&);
        int exit;
        std::string err;  // a part of standard error
        std::string real_text;   // what m-real.zrl then holds
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"symbolic link: the file it names is formatted",
         [](HostileTest& t) {
             t.put("m-real.zrl", kUnformatted);
             fs::create_symlink("m-real.zrl", t.dir_ / "m.zrl");
         },
         0, "", std::string(kFormatted), {"m-real.zrl", "m.zrl"}},
        {"read-only file is refused",
         [](HostileTest& t) {
             t.put("m-real.zrl", kUnformatted, 0444);
             fs::create_symlink("m-real.zrl", t.dir_ / "m.zrl");
         },
         2, "m.zrl: the file is read-only (mode 0444)", std::string(kUnformatted), {"m-real.zrl", "m.zrl"}},
        {"hard link is refused, not split",
         [](HostileTest& t) {
             t.put("m-real.zrl", kUnformatted);
             fs::create_hard_link(t.dir_ / "m-real.zrl", t.dir_ / "m.zrl");
         },
         2, "m.zrl: the file has 2 hard links", std::string(kUnformatted), {"m-real.zrl", "m.zrl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.prepare(*this);
        const Outcome r = run_zrl({"fmt", "m.zrl"}, dir_);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(text_of("m-real.zrl"), c.real_text);
        EXPECT_EQ(names(), c.files);
    }
}

}  // namespace
