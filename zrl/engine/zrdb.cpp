#include "zrl/engine/zrdb.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>
#endif

#include "base/atomic_file.h"
#include "base/utf8.h"

namespace zrl::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCode = "ZR105";

std::unexpected<RunFailure> zrdb_failure(std::string message) {
    return run_failure(std::string(kCode), std::move(message));
}

std::optional<std::string> string_at(const toml::table& t, std::string_view key) {
    if (const toml::node* n = t.get(key)) {
        if (const auto* s = n->as_string()) return s->get();
    }
    return std::nullopt;
}

std::optional<double> number_of(const toml::node* n) {
    if (n == nullptr) return std::nullopt;
    if (const auto* f = n->as_floating_point()) return f->get();
    if (const auto* i = n->as_integer()) return static_cast<double>(i->get());
    return std::nullopt;
}

std::optional<double> number_at(const toml::table& t, std::string_view key) {
    return number_of(t.get(key));
}

// An array whose first two elements are numbers; further elements are ignored.
std::optional<std::pair<double, double>> range_at(const toml::table& t, std::string_view key) {
    const toml::node* n = t.get(key);
    if (n == nullptr) return std::nullopt;
    const toml::array* a = n->as_array();
    if (a == nullptr || a->size() < 2) return std::nullopt;
    const auto low = number_of(a->get(0));
    const auto high = number_of(a->get(1));
    if (!low || !high) return std::nullopt;
    return std::pair{*low, *high};
}

std::optional<double> alpha_of(const toml::table& t) {
    if (auto alpha = number_at(t, "alpha")) return alpha;
    if (auto epsilon = number_at(t, "epsilon")) return *epsilon / 1000.0 + 1.0;
    if (auto ln = number_at(t, "ln1000alpha")) return std::exp(*ln / 1000.0);
    return std::nullopt;
}

std::optional<StandardEntry> read_standard(const toml::table& t, const std::string& db_name) {
    auto citation = string_at(t, "citation");
    auto name = string_at(t, "name");
    auto ratio = string_at(t, "ratio");
    auto value = number_at(t, "value");
    if (!citation || !name || !ratio || !value) return std::nullopt;
    StandardEntry e;
    e.name = std::move(*name);
    e.ratio = std::move(*ratio);
    e.value = *value;
    e.uncertainty = number_at(t, "uncertainty");
    e.source = *citation + " (" + db_name + ")";
    return e;
}

std::optional<FractionationEntry> read_fractionation(const toml::table& t,
                                                     const std::string& db_name) {
    auto citation = string_at(t, "citation");
    auto ratio = string_at(t, "ratio");
    auto process = string_at(t, "process");
    auto alpha = alpha_of(t);
    if (!citation || !ratio || !process || !alpha) return std::nullopt;
    FractionationEntry e;
    e.citation = std::move(*citation);
    e.database = db_name;
    e.alpha = *alpha;
    e.ratio = std::move(*ratio);
    e.process = std::move(*process);
    e.reactant = string_at(t, "reactant");
    e.product = string_at(t, "product");
    e.regime = string_at(t, "regime");
    e.context = string_at(t, "context");
    e.temperature_range = range_at(t, "temperature_range");
    e.ph_range = range_at(t, "ph_range");
    return e;
}

std::string describe(const toml::parse_error& err) {
    std::string text(err.description());
    const auto& begin = err.source().begin;
    if (begin.line > 0) {
        text += " (line " + std::to_string(begin.line) + ", column " +
                std::to_string(begin.column) + ")";
    }
    return text;
}

// The part of a file name after its last dot; none when the only dot is the first character.
std::string_view extension_of(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return file_name.substr(dot + 1);
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

RunResult<void> parse_database_file(IsotopeDatabase& database, std::string_view label,
                                    std::string_view text) {
    toml::parse_result parsed = toml::parse(text, label);
    if (!parsed) return zrdb_failure(std::string(label) + ": " + describe(parsed.error()));
    const toml::table& root = parsed.table();

    std::string name = "unnamed";
    if (const toml::node* header = root.get("database")) {
        if (const toml::table* h = header->as_table()) {
            if (auto n = string_at(*h, "name")) name = std::move(*n);
            if (auto version = string_at(*h, "zrdb_version")) {
                const std::string_view v = *version;
                if (v.substr(0, v.find('.')) != "1") {
                    return zrdb_failure(std::string(label) + ": ZRDB format " + *version +
                                        ", expected 1.x");
                }
            }
        }
    }

    if (const toml::node* n = root.get("standard")) {
        if (const toml::array* a = n->as_array()) {
            for (const toml::node& element : *a) {
                const toml::table* t = element.as_table();
                if (t == nullptr) continue;
                if (auto e = read_standard(*t, name)) database.standards.push_back(std::move(*e));
            }
        }
    }
    if (const toml::node* n = root.get("fractionation")) {
        if (const toml::array* a = n->as_array()) {
            for (const toml::node& element : *a) {
                const toml::table* t = element.as_table();
                if (t == nullptr) continue;
                if (auto e = read_fractionation(*t, name))
                    database.fractionations.push_back(std::move(*e));
            }
        }
    }
    return {};
}

namespace {

// Folders nest at most this deep below the named one (a folder linked into itself ends).
constexpr int kMaxFolderDepth = 16;

RunResult<void> load_path_at_depth(IsotopeDatabase& database, const fs::path& path, int depth) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        if (depth > kMaxFolderDepth) return zrdb_failure(path.string() + " cannot be read");
        fs::directory_iterator it(path, ec);
        if (ec) return zrdb_failure(path.string() + " cannot be read");
        std::vector<fs::path> taken;
        // An entry that cannot be read ends the listing; the entries read so far are taken.
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const fs::path entry = it->path();
            if (equals_ascii_ci(extension_of(entry.filename().native()), "zrdb"))
                taken.push_back(entry);
        }
        std::ranges::sort(taken, [](const fs::path& a, const fs::path& b) {
            return a.filename().native() < b.filename().native();
        });
        for (const fs::path& entry : taken) {
            if (auto loaded = load_path_at_depth(database, entry, depth + 1); !loaded) return loaded;
        }
        return {};
    }
    const std::string label = path.string();
    auto text = base::read_whole_file(label);
    if (!text) return zrdb_failure(label + ": " + text.error());
    if (!base::is_valid_utf8(*text)) return zrdb_failure(label + ": stream did not contain valid UTF-8");
    return parse_database_file(database, label, *text);
}

}  // namespace

RunResult<void> load_database_path(IsotopeDatabase& database, const fs::path& path) {
    return load_path_at_depth(database, path, 0);
}

}  // namespace zrl::engine
