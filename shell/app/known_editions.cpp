/*
 * Holds one constant row per edition, in ascending order of id.
 */
#include "shell/app/known_editions.h"

namespace shell::app {

// The length is part of the type, so a new row also changes the header's declaration.
const std::array<KnownEdition, 7> KNOWN_EDITIONS{{
    {"corvane", "Corvane", "generalist", "#0F3474"},
    {"corvane_essential", "Corvane Essential", "free", "#3B6BC7"},
    {"durmel", "Durmel", "vertical", "#A0522D"},
    {"fenwald", "Fenwald", "vertical", "#2C3E50"},
    {"gathrin", "Gathrin", "vertical", "#2D5F3F"},
    {"halvek", "Halvek", "vertical", "#16A085"},
    {"jasmel", "Jasmel", "vertical", "#7C1F2E"},
}};

}  // namespace shell::app
