// The label tables of the native menu: one title per label key, in French or in English.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace shell::menu {

// Label key → title.
using MenuLabels = std::map<std::string, std::string, std::less<>>;

// The English table for exactly "en"; the French table for every other code ("fr", "",
// "EN", "en-GB", ...).
MenuLabels menu_labels(std::string_view language);

// The title stored under `key`, or `key` itself when the table has none.
std::string menu_label(const MenuLabels& labels, std::string_view key);

}  // namespace shell::menu
