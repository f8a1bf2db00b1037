/*
 * Copies the rows of menu_label_table into a map for one language and answers title lookups from
 * that map.
 */
#include "shell/menu/menu_labels.h"

#include "shell/menu/menu_tables.h"

namespace shell::menu {

MenuLabels menu_labels(std::string_view language) {
    const bool english = language == "en";
    MenuLabels labels;
    // With emplace, the first row of a repeated key wins.
    for (const MenuLabelRow& row : menu_label_table())
        labels.emplace(std::string(row.key), std::string(english ? row.english : row.french));
    return labels;
}

std::string menu_label(const MenuLabels& labels, std::string_view key) {
    const auto it = labels.find(key);
    return it == labels.end() ? std::string(key) : it->second;
}

}  // namespace shell::menu
