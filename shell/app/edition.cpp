/*
 * Finds out which edition is running and which modules it may show. A JSON manifest beside the
 * program is read, checked and, when missing or unusable, replaced by a built-in default. Editions
 * loads it once, and module_allowed consults its lists together with the module ids that add-on
 * folders provide. The add-on scan needs the manifest first, because the data folder's name comes
 * from it. Failures end as console lines and fallbacks, not as errors for the caller.
 */
#include "shell/app/edition.h"

#include <algorithm>
#include <system_error>

#include "base/atomic_file.h"
#include "shell/app/known_editions.h"

namespace shell::app {

namespace fs = std::filesystem;

// The values are positional and must follow the field order of EditionManifest. Both module lists
// stay absent, so module_allowed accepts every id under this default.
EditionManifest default_edition_manifest() {
    return EditionManifest{"corvane",
                           std::string(default_display_name),
                           std::string(default_display_name),
                           std::string(default_backend_name),
                           std::string(default_display_name),
                           std::string(default_hkcu_key),
                           std::string(default_display_name),
                           "generalist",
                           std::nullopt,
                           std::nullopt};
}

namespace {

// The explicit length 4 matters: built from the bare literal, the view would end at the NUL and
// lose both it and the colon from the forbidden set. The empty name, "." and ".." hold no
// forbidden character and need their own tests.
bool plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0:", 4)) == std::string_view::npos;
}

}  // namespace

std::expected<EditionManifest, std::string> parse_edition_manifest(std::string_view text) {
    auto json = parse_strict_json(text);
    if (!json) return std::unexpected(json.error());
    EditionManifest m;
    // Set before reading, so an optional member that is absent keeps its default. short_name and
    // family have none and stay empty.
    m.backend_name = default_backend_name;
    m.appdata_subdir = default_display_name;
    m.hkcu_key = default_hkcu_key;
    m.install_dir = default_display_name;
    RecordReader r(*json, "EditionManifest");
    // The chain stops at the first member that fails. Its own value is dropped, because the reader
    // keeps the outcome for the ok() test below.
    r.text("id", m.id, true) && r.text("display_name", m.display_name, true) &&
        r.text("short_name", m.short_name, false) && r.text("backend_name", m.backend_name, false) &&
        r.text("appdata_subdir", m.appdata_subdir, false) && r.text("hkcu_key", m.hkcu_key, false) &&
        r.text("install_dir", m.install_dir, false) && r.text("family", m.family, false) &&
        r.optional_text_list("modules", m.modules) &&
        r.optional_text_list("modules_embarques", m.modules_embarques);
    if (!r.ok()) return std::unexpected(r.error());
    if (!plain_file_name(m.appdata_subdir))
        return std::unexpected("invalid value: string " + Json(m.appdata_subdir).dump() +
                               ", expected a folder name");
    if (!plain_file_name(m.backend_name))
        return std::unexpected("invalid value: string " + Json(m.backend_name).dump() +
                               ", expected a file name");
    return m;
}

EditionManifest load_edition_manifest(const std::optional<fs::path>& app_dir, platform::Console& console) {
    // With an error code fs::exists reports trouble as false instead of throwing, so a path that
    // can't be examined is treated like a missing manifest.
    std::error_code ec;
    const fs::path path = app_dir ? *app_dir / "edition_manifest.json" : fs::path();
    if (!app_dir || !fs::exists(path, ec)) {
        console.err("[Edition] edition_manifest.json introuvable, fallback sur Corvane par defaut");
        return default_edition_manifest();
    }
    auto text = base::read_small_regular_file(path.string(), settings_file_max_bytes);
    if (!text) {
        console.err("[Edition] Lecture " + path.string() + " impossible : " + text.error() +
                    ", fallback Corvane");
        return default_edition_manifest();
    }
    auto parsed = parse_edition_manifest(*text);
    if (!parsed) {
        console.err("[Edition] Parsing JSON echoue : " + parsed.error() + ", fallback Corvane");
        return default_edition_manifest();
    }
    // An empty list and an absent one differ: the first reports "0 modules" and restricts the
    // menu, the second means no filter.
    const std::string modules = parsed->modules ? std::to_string(parsed->modules->size()) + " modules"
                                                : "sans liste de modules, menu natif non filtre";
    console.out("[Edition] Profil charge : " + parsed->display_name + " (" + parsed->id + "), " + modules);
    return *parsed;
}

std::string backend_exe_name_triple(const EditionManifest& e) {
    return e.backend_name + "-x86_64-unknown-linux-gnu";
}
std::string backend_exe_name(const EditionManifest& e) {
    return e.backend_name;
}

Json serialize_edition_info(const EditionInfo& info) {
    Json j = Json::object();
    j["id"] = info.id;
    j["display_name"] = info.display_name;
    j["family"] = info.family;
    j["accent_color_hex"] = info.accent_color_hex;
    j["is_current"] = info.is_current;
    return j;
}

std::vector<EditionInfo> list_known_editions(std::string_view current_id) {
    std::vector<EditionInfo> out;
    for (const KnownEdition& k : KNOWN_EDITIONS)
        out.push_back(EditionInfo{std::string(k.id), std::string(k.display_name), std::string(k.family),
                                  std::string(k.accent_color_hex), k.id == current_id});
    return out;
}

// Describes the manifest as loaded, without a lookup in the known editions, so it also works for
// an id that is not in that table. The accent colour is therefore a fixed one.
EditionInfo current_edition_info(const EditionManifest& e) {
    return EditionInfo{e.id, e.display_name, e.family, "#0F3474", true};
}

std::optional<fs::path> Editions::program_dir() {
    auto program = folders_.program_path();
    if (!program || !program->has_parent_path()) return std::nullopt;
    return program->parent_path();
}

// If loading throws, call_once leaves the flag unset and the next caller tries again. The returned
// reference lives as long as this object.
const EditionManifest& Editions::ensure_edition_manifest() {
    std::call_once(manifest_once_, [this] { manifest_ = load_edition_manifest(program_dir(), console_); });
    return manifest_;
}

fs::path Editions::app_dir() {
    return program_dir().value_or(fs::path("."));
}

// Not cached: each call looks at the environment and the disk again. An override in the
// environment is final, so if it is no folder the other places are not tried.
std::optional<fs::path> Editions::complements_root() {
    std::error_code ec;
    if (auto dir = environment_.get("CORVANE_ADDONS_DIR")) {
        if (fs::is_directory(*dir, ec)) return fs::path(*dir);
        return std::nullopt;
    }
    std::vector<fs::path> candidates;
    auto base = folders_.local_app_data();
    // The roaming folder stands in only when the local one is unknown, not when the local one
    // merely lacks a complements folder.
    if (!base) base = folders_.app_data();
    if (base) candidates.push_back(*base / manifest().appdata_subdir / "complements");
    candidates.push_back(app_dir() / "complements");
    for (const auto& c : candidates)
        if (fs::is_directory(c, ec)) return c;
    return std::nullopt;
}

// Looks one level deep, for an addon.json in each entry of the root. A bad add-on is skipped and
// the others still count.
std::vector<std::string> Editions::scan_complements() {
    std::vector<std::string> ids;
    const auto root = complements_root();
    if (!root) return ids;
    std::error_code ec;
    fs::directory_iterator it(*root, ec);
    if (ec) {
        console_.err("[Complements] racine illisible : " + ec.message());
        return ids;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path file = it->path() / "addon.json";
        std::error_code fe;
        // Entries without the file, and FIFOs or links to devices, drop out here without a
        // message, before anything tries to open them.
        if (!fs::is_regular_file(file, fe)) continue;
        auto text = base::read_small_regular_file(file.string(), settings_file_max_bytes);
        if (!text) {
            console_.err("[Complements] " + file.string() + " illisible : " + text.error());
            continue;
        }
        auto json = parse_lenient_json(*text);
        if (!json) {
            console_.err("[Complements] " + file.string() + " invalide : " + json.error());
            continue;
        }
        if (!json->is_object()) continue;
        const auto provides = json->find("provides");
        if (provides == json->end() || !provides->is_array()) continue;
        // Keeps the first occurrence of each string and ignores other types: ["atlas", 3, "atlas"]
        // adds "atlas" once. Ids are also compared with those of earlier add-ons.
        for (const Json& e : *provides)
            if (e.is_string() && std::find(ids.begin(), ids.end(), e.get<std::string>()) == ids.end())
                ids.push_back(e.get<std::string>());
    }
    if (!ids.empty()) {
        std::string joined;
        for (const auto& id : ids) joined += (joined.empty() ? "" : ", ") + id;
        console_.out("[Complements] modules ouverts : " + joined);
    }
    return ids;
}

const std::vector<std::string>& Editions::complements() {
    std::call_once(complements_once_, [this] { complements_ = scan_complements(); });
    return complements_;
}

// Compares ids exactly, case included. Without a module list it returns before touching add-ons;
// with one, complements() is asked only after the list has missed, so the disk scan happens only
// when needed.
bool Editions::module_allowed(std::string_view id) {
    const EditionManifest& e = manifest();
    if (!e.modules) return true;
    auto holds = [id](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    if (holds(*e.modules)) return true;
    if (holds(complements())) return true;
    return e.modules_embarques && holds(*e.modules_embarques);
}

}  // namespace shell::app
