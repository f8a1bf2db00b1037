// Test support: a folder tree with the PHREEQC stand-in as bin/phreeqc, a database folder
// beside it and a model folder, and the environment variables that the bridge reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/temp_folder.h"

namespace zrl::engine::testing {

// The build root comes from a macro that the build must define.
inline std::string standin_path() {
    return std::string(PROJECT_BINARY_ROOT) + "/tests/phreeqc_standin/phreeqc-standin";
}

// Restores environment variables when it goes.
class EnvGuard {
public:
    // Values are recorded at construction, so the guard must exist before any of these variables
    // is changed.
    explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
        for (const auto& n : names_) {
            const char* v = std::getenv(n.c_str());
            // Unset is kept apart from empty, because the destructor must remove the one and set
            // the other.
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvGuard() {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (saved_[i]) {
                ::setenv(names_[i].c_str(), saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(names_[i].c_str());
            }
        }
    }

private:
    std::vector<std::string> names_;
    // Runs parallel to `names_`: entry i is the former value of name i.
    std::vector<std::optional<std::string>> saved_;
};

class PhreeqcTree : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp makes the framework skip the test body, so tests can rely on
        // the whole tree being there.
        ASSERT_TRUE(std::filesystem::exists(standin_path())) << standin_path();
        auto made = base::TempFolder::create("zrl-bridge-test-");
        ASSERT_TRUE(made.has_value()) << made.error();
        root_.emplace(std::move(*made));
        root = root_->path();
        std::filesystem::create_directories(root + "/bin/database");
        std::filesystem::create_directories(root + "/model");
        // The link gives the program a place inside the tree, so that searches from its path find
        // the tree's own database folder.
        std::filesystem::create_symlink(standin_path(), root + "/bin/phreeqc");
        write(root + "/bin/database/phreeqc.dat", "default database\n");
        exe = root + "/bin/phreeqc";
        model = root + "/model";
        ::setenv("ZRL_PHREEQC", exe.c_str(), 1);
        ::unsetenv("ZRL_PHREEQC_DATABASE");
    }

    // Replaces an existing file; the parent folder must exist. The stream is a temporary, so the
    // file is closed when the statement ends.
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Built with the fixture, before SetUp sets the variables. PATH is included because tests
    // change it, although SetUp does not.
    EnvGuard env_{{"ZRL_PHREEQC", "ZRL_PHREEQC_DATABASE", "PATH"}};
    // Empty until SetUp creates the folder, which can fail.
    std::optional<base::TempFolder> root_;
    std::string root;
    std::string exe;
    std::string model;
};

}  // namespace zrl::engine::testing
