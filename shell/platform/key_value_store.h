// Per-user and per-machine string values under hierarchical keys.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/platform/result.h"

namespace shell::platform {

enum class Hive { current_user, local_machine };

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    // Whether the key can be opened for reading.
    virtual bool key_exists(Hive hive, std::string_view key) = 0;
    // The named value as text; none when the key or value is missing or is not UTF-8.
    virtual std::optional<std::string> read_string(Hive hive, std::string_view key,
                                                   std::string_view name) = 0;
    // Creates the key with its missing parents.
    virtual Status create_key(Hive hive, std::string_view key) = 0;
    // Sets the named value of an existing or new key.
    virtual Status write_string(Hive hive, std::string_view key, std::string_view name,
                                std::string_view value) = 0;
};

// Splits a key path ("Software\Corvane") into file-name-safe components. Separators are
// "\" and "/"; empty components are dropped; "." and ".." are refused; every byte outside
// A-Z a-z 0-9 "-" "_" " " and a non-leading "." is written as "%" and two hex digits, so
// no component can name a parent, a hidden file or another folder.
std::expected<std::vector<std::string>, std::string> key_path_components(std::string_view key);

// One component as a file name, encoded as above (also for value names).
std::string encode_key_component(std::string_view component);

}  // namespace shell::platform
