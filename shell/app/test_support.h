// Helpers shared by the application's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/temp_folder.h"

namespace shell::app::testing {

// A fresh folder removed at the end of the test.
class TempDir {
public:
    // path_ is read from folder_, which therefore has to stay declared before it.
    TempDir() : folder_(base::TempFolder::create("corvane-test-").value()), path_(folder_.path()) {}
    const std::filesystem::path& path() const { return path_; }
    // Creates missing parent folders and replaces an existing file. Binary mode keeps newlines
    // untranslated, so the size on disk equals the content's.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const {
        const auto p = path_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string read(const std::filesystem::path& relative) const {
        // A file that can't be read gives a fixed text, which lets tests compare absence like any
        // other content.
        return base::read_whole_file((path_ / relative).string()).value_or("<missing>");
    }

private:
    base::TempFolder folder_;
    std::filesystem::path path_;
};

}  // namespace shell::app::testing
