// Failures of the model and results files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zrl::ir {

// The failure of writing or reading the model file.
struct ModelFileError {
    enum class Kind : std::uint8_t { encode, decode, dangling, version };
    Kind kind = Kind::encode;
    std::string text;                     // encode, decode: the error; version: the file's ir_version
    std::vector<std::string> references;  // dangling: the graph check's messages

    static ModelFileError encode(std::string error) { return {Kind::encode, std::move(error), {}}; }
    static ModelFileError decode(std::string error) { return {Kind::decode, std::move(error), {}}; }
    static ModelFileError dangling(std::vector<std::string> messages) {
        return {Kind::dangling, {}, std::move(messages)};
    }
    static ModelFileError version(std::string ir_version) {
        return {Kind::version, std::move(ir_version), {}};
    }

    friend bool operator==(const ModelFileError&, const ModelFileError&) = default;
};

// "encoding the graph: ...", "reading the graph: ...", "the graph has N dangling
// reference(s):\n  ...\n", "intermediate representation X, expected 1.x".
std::string display_text(const ModelFileError& error);

// The failure of writing the results (variant write).
struct ResultsFileError {
    std::string text;  // the JSON writer's error
    friend bool operator==(const ResultsFileError&, const ResultsFileError&) = default;
};

// "writing results: " + the writer's error.
std::string display_text(const ResultsFileError& error);

// A file that could not be written: its path and the system's reason.
struct FileWriteError {
    std::string path;
    std::string reason;
    friend bool operator==(const FileWriteError&, const FileWriteError&) = default;
};

}  // namespace zrl::ir
