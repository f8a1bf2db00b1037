/*
 * Turns TOML text into standards and fractionation entries appended to an IsotopeDatabase. A path
 * is walked first: a folder gives its zrdb entries in name order, a file is read whole with a size
 * bound. Each text is then checked for valid UTF-8, rewritten by a screening pass into the ASCII
 * the TOML reader can take, parsed, and picked over entry by entry. That order matters, since the
 * screening decodes UTF-8 without bounds checks. Broken text or an unsupported format version
 * fails the file, while a single incomplete entry is just left out.
 */
#include "zrl/engine/zrdb.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// Both macros must stand before the include, which reads them. With exceptions off, toml::parse
// returns a result that can be tested, and parse_database_file depends on that to turn a syntax
// error into a RunFailure.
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

// A key of the wrong type reads the same as a missing one.
std::optional<std::string> string_at(const toml::table& t, std::string_view key) {
    if (const toml::node* n = t.get(key)) {
        if (const auto* s = n->as_string()) return s->get();
    }
    return std::nullopt;
}

// Takes null so that lookups can be passed in unchecked. Integers count as numbers, so value = 1
// reads as 1.0; texts and booleans do not.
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
    // [300] gives nothing and [280, 300, 320] gives 280 and 300. The two are not compared, so a
    // reversed range is passed on as written.
    if (a == nullptr || a->size() < 2) return std::nullopt;
    const auto low = number_of(a->get(0));
    const auto high = number_of(a->get(1));
    if (!low || !high) return std::nullopt;
    return std::pair{*low, *high};
}

// Tries the keys in a fixed order, whatever their order in the file, and one that isn't a number
// falls through to the next. With epsilon = -3.5 alone the factor is -0.0035 + 1 = 0.9965; with
// ln1000alpha = -2.5 alone it is exp(-0.0025), about 0.9975.
std::optional<double> alpha_of(const toml::table& t) {
    if (auto alpha = number_at(t, "alpha")) return alpha;
    if (auto epsilon = number_at(t, "epsilon")) return *epsilon / 1000.0 + 1.0;
    if (auto ln = number_at(t, "ln1000alpha")) return std::exp(*ln / 1000.0);
    return std::nullopt;
}

// Gives nothing unless all four required keys have the right type; the caller then skips the
// element without an error. A bad uncertainty only leaves that field empty.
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

std::optional<FractionationEntry> read_fractionation(const toml::table& t, const std::string& db_name) {
    auto citation = string_at(t, "citation");
    auto ratio = string_at(t, "ratio");
    auto process = string_at(t, "process");
    auto alpha = alpha_of(t);
    // The factor is required in one of its three forms. The fields read after this test are
    // optional and may be absent without losing the entry.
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

// The TOML reader's whitespace test is undefined for most non-ASCII code points, and in
// recovering from an error it may apply it to any character of the text. So the reader
// only ever sees ASCII: code points in basic strings become \u escapes, literal strings
// become basic strings with the same content, comments lose their non-ASCII characters,
// and a non-ASCII character anywhere else (never valid TOML) is refused here. The answer
// is the text to parse, or an error description.
struct Screened {
    std::string text;
    // When this is set, the text holds only the part screened so far, so look here first.
    std::optional<std::string> error;
};

// Decodes the code point at `i` of valid UTF-8 text and its length.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view in, std::size_t i) {
    // Reads up to three bytes past i unchecked, which is why the text must have passed
    // is_valid_utf8. The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9, length 2.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(in[i + k]); };
    if (b(0) < 0x80) return {b(0), 1};
    if (b(0) < 0xE0) return {static_cast<char32_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F)), 2};
    if (b(0) < 0xF0) {
        return {static_cast<char32_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)), 3};
    }
    return {static_cast<char32_t>(((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                                  (b(3) & 0x3F)),
            4};
}

void append_escape(std::string& out, char32_t c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const int digits = c > 0xFFFF ? 8 : 4;
    out += c > 0xFFFF ? "\\U" : "\\u";
    for (int d = digits - 1; d >= 0; --d) out.push_back(kHex[(c >> (4 * d)) & 0xF]);
}

// The reader builds a table level for each part of a dotted key and of a table header, and
// recurses once per level, so a key of a few ten thousand parts overflows the stack. The
// depth a key reaches (its header's parts, the keys of the inline tables around it, the
// arrays around it, its own parts) and the nesting of arrays and inline tables are bounded
// here, outside strings and comments.
class DepthScreen {
public:
    static constexpr std::size_t kMaxDepth = 64;

    // Takes one ASCII character of the text outside strings and comments; the answer is why
    // the text is refused.
    std::optional<std::string> step(std::string_view in, std::size_t i) {
        const char c = in[i];
        // The second bracket of [[ or ]] was accounted for with the first, so it must not open or
        // close anything.
        if (skip_ > 0 && (c == '[' || c == ']')) {
            --skip_;
            return std::nullopt;
        }
        switch (c) {
            case '\n':
                if (frames_.empty() && !in_header_) start_key();
                break;
            case '.':
                // A dot separates parts only in a key or header; after the equals sign it belongs
                // to a value such as 1.5.
                if (expect_key_ || in_header_) {
                    ++parts_;
                    if (depth() > kMaxDepth) {
                        return std::string(in_header_ ? "table header" : "key") + " nests deeper than " +
                               std::to_string(kMaxDepth) + " levels";
                    }
                }
                break;
            case '=':
                if (expect_key_) {
                    // Kept because an inline table that follows puts its keys below all these
                    // parts: a.b = { opens a frame of weight 2.
                    key_parts_ = parts_;
                    expect_key_ = false;
                }
                break;
            case '{':
                if (auto refused = open(Frame{true, key_parts_})) return refused;
                start_key();
                break;
            case '}':
                if (!frames_.empty() && frames_.back().inline_table) close();
                expect_key_ = false;
                break;
            case '[':
                // A bracket met while a key is expected and no frame is open is taken as a table
                // header, any other as an array. Two in a row mark an array of tables, and skip_
                // then swallows the second.
                if (frames_.empty() && expect_key_ && !in_header_) {
                    in_header_ = true;
                    parts_ = 1;
                    double_ = i + 1 < in.size() && in[i + 1] == '[';
                    skip_ = double_ ? 1 : 0;
                } else if (auto refused = open(Frame{false, 1})) {
                    return refused;
                }
                break;
            case ']':
                if (in_header_) {
                    // Only now does the new header's depth replace the old one; the keys below it
                    // are counted on top of it.
                    header_parts_ = parts_;
                    in_header_ = false;
                    skip_ = double_ ? 1 : 0;
                    start_key();
                } else if (!frames_.empty() && !frames_.back().inline_table) {
                    close();
                }
                break;
            case ',':
                // In an array a comma separates values, so only inside an inline table does it
                // begin a key.
                if (!frames_.empty() && frames_.back().inline_table) start_key();
                break;
            default:
                break;
        }
        return std::nullopt;
    }

private:
    // One open brace or bracket. An array weighs 1, an inline table as many levels as the last key
    // before an equals sign had parts.
    struct Frame {
        bool inline_table = false;
        std::size_t weight = 0;  // the levels this frame adds to the keys inside it
    };

    // A header being read starts from the root again, so the previous header's parts are left out.
    // Under [a.b], the e in c.d = { e = 1 } has depth 2 + 2 + 1 = 5.
    std::size_t depth() const { return (in_header_ ? 0 : header_parts_) + weights_ + parts_; }
    void start_key() {
        expect_key_ = true;
        parts_ = 1;
    }
    std::optional<std::string> open(Frame f) {
        // Tested before the push, so at most kMaxDepth frames are open at once. The test further
        // down also counts header and key parts, which can pass the limit with few frames.
        if (frames_.size() >= kMaxDepth) {
            return "arrays and inline tables nest deeper than " + std::to_string(kMaxDepth) + " levels";
        }
        frames_.push_back(f);
        weights_ += f.weight;
        if (header_parts_ + weights_ > kMaxDepth)
            return "key nests deeper than " + std::to_string(kMaxDepth) + " levels";
        return std::nullopt;
    }
    // The caller must have checked that a frame is open, since back() on an empty vector is
    // undefined.
    void close() {
        weights_ -= frames_.back().weight;
        frames_.pop_back();
    }

    std::vector<Frame> frames_;
    std::size_t weights_ = 0;
    std::size_t header_parts_ = 0;
    std::size_t parts_ = 1;
    std::size_t key_parts_ = 1;
    bool expect_key_ = true;
    bool in_header_ = false;
    bool double_ = false;
    int skip_ = 0;
};

// Walks the text once as a state machine over the kinds of string and comment, copying or
// rewriting as it goes. Every line end is copied, so the reader's line numbers match the file's.
Screened screen_toml_text(std::string_view in) {
    DepthScreen depth;
    Screened out;
    out.text.reserve(in.size() + in.size() / 4);
    std::size_t line = 1;
    std::size_t line_start = 0;
    auto fail = [&](std::size_t at, std::string_view what) {
        std::size_t column = 1;
        // Counts code points, not bytes: UTF-8 continuation bytes, of the form 10xxxxxx, add
        // nothing to the column.
        for (std::size_t k = line_start; k < at; ++k)
            column += (static_cast<unsigned char>(in[k]) & 0xC0) != 0x80;
        out.error =
            std::string(what) + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
        return out;
    };
    auto count_quotes = [&](std::size_t at, char q) {
        std::size_t n = 0;
        while (at + n < in.size() && in[at + n] == q) ++n;
        return n;
    };
    enum class Mode { normal, comment, basic, multi_basic, literal, multi_literal } mode = Mode::normal;
    std::size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        const bool ascii = (static_cast<unsigned char>(c) & 0x80) == 0;
        if (c == '\n') {
            line += 1;
            line_start = i + 1;
        }
        if (!ascii) {
            const auto [code_point, length] = decode_utf8(in, i);
            switch (mode) {
                case Mode::normal:
                    return fail(i, "non-ASCII character outside a string or comment");
                case Mode::comment:
                    out.text.push_back('?');
                    break;
                default:
                    append_escape(out.text, code_point);
                    break;
            }
            i += length;
            continue;
        }
        switch (mode) {
            case Mode::normal:
                if (c == '#') {
                    mode = Mode::comment;
                } else if (c == '"' || c == '\'') {
                    // Three or more quotes open a multi-line string; two are an empty string,
                    // whose second quote closes it on the next turn. Double quotes are written in
                    // either case, because literal strings become basic ones.
                    const bool multi = count_quotes(i, c) >= 3;
                    mode = c == '"' ? (multi ? Mode::multi_basic : Mode::basic)
                                    : (multi ? Mode::multi_literal : Mode::literal);
                    out.text += multi ? "\"\"\"" : "\"";
                    i += multi ? 3 : 1;
                    continue;
                } else if (auto refused = depth.step(in, i)) {
                    return fail(i, *refused);
                }
                break;
            case Mode::comment:
                if (c == '\n') mode = Mode::normal;
                break;
            case Mode::basic:
            case Mode::multi_basic:
                if (c == '"') {
                    // In a multi-line string a run of three or more quotes ends it, with those
                    // beyond three being content, so the run is copied whole. A run of one or two
                    // is content and the string goes on.
                    const std::size_t n = mode == Mode::basic ? 1 : count_quotes(i, '"');
                    if (mode == Mode::basic || n >= 3) mode = Mode::normal;
                    out.text.append(in.substr(i, n));
                    i += n;
                    continue;
                }
                if (c == '\n' && mode == Mode::basic) {
                    mode = Mode::normal;
                } else if (c == '\\' && i + 1 < in.size()) {
                    // The copy below takes two bytes, so a longer character would be cut apart and
                    // leave a raw byte in the ASCII text.
                    if ((static_cast<unsigned char>(in[i + 1]) & 0x80) != 0)
                        return fail(i + 1, "invalid escape sequence");
                    // Copied as a pair so that an escaped quote doesn't end the string and an
                    // escaped backslash doesn't escape what follows it.
                    out.text.append(in.substr(i, 2));
                    // A line end taken with the pair never reaches the count at the top of the
                    // loop, so it is counted here.
                    if (in[i + 1] == '\n') {
                        line += 1;
                        line_start = i + 2;
                    }
                    i += 2;
                    continue;
                }
                break;
            case Mode::literal:
            case Mode::multi_literal:
                if (c == '\'') {
                    const std::size_t n = mode == Mode::literal ? 1 : count_quotes(i, '\'');
                    if (mode == Mode::literal) {
                        out.text.push_back('"');
                        mode = Mode::normal;
                    } else if (n >= 3) {
                        // Quotes beyond three are content: a closing run of four leaves one single
                        // quote before the new delimiter.
                        out.text.append(n - 3, '\'');
                        out.text += "\"\"\"";
                        mode = Mode::normal;
                    } else {
                        out.text.append(n, '\'');
                    }
                    i += n;
                    continue;
                }
                // A one-line string can't span lines. The line end is copied and the unclosed
                // string is left for the reader to report.
                if (c == '\n' && mode == Mode::literal) {
                    mode = Mode::normal;
                } else if (c == '\\' || c == '"') {
                    // Backslash and double quote are plain in a literal string but special in the
                    // basic one written here, so 'C:\x' becomes "C:\\x".
                    out.text.push_back('\\');
                }
                break;
        }
        out.text.push_back(c);
        ++i;
    }
    return out;
}

std::string describe(const toml::parse_error& err) {
    std::string text(err.description());
    const auto& begin = err.source().begin;
    // Lines count from 1, so 0 means the error has no position.
    if (begin.line > 0) {
        text += " (line " + std::to_string(begin.line) + ", column " + std::to_string(begin.column) + ")";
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

// Every failure returns before the first push_back, so a refused text adds nothing to the
// database.
RunResult<void> parse_database_file(IsotopeDatabase& database, std::string_view label,
                                    std::string_view text) {
    if (!base::is_valid_utf8(text))
        return zrdb_failure(std::string(label) + ": stream did not contain valid UTF-8");
    Screened screened = screen_toml_text(text);
    if (screened.error) return zrdb_failure(std::string(label) + ": " + *screened.error);
    toml::parse_result parsed = toml::parse(screened.text, label);
    if (!parsed) return zrdb_failure(std::string(label) + ": " + describe(parsed.error()));
    const toml::table& root = parsed.table();

    std::string name = "unnamed";
    if (const toml::node* header = root.get("database")) {
        if (const toml::table* h = header->as_table()) {
            if (auto n = string_at(*h, "name")) name = std::move(*n);
            if (auto version = string_at(*h, "zrdb_version")) {
                const std::string_view v = *version;
                // Only the part before the first dot counts, compared as text: 1.7.3 passes, 01.0
                // and an empty version fail. Without a dot, find gives npos and substr takes the
                // whole text. A version that isn't a text is not checked.
                if (v.substr(0, v.find('.')) != "1") {
                    return zrdb_failure(std::string(label) + ": ZRDB format " + *version + ", expected 1.x");
                }
            }
        }
    }

    // Takes [[standard]] sections and an inline array alike, as both parse to an array node.
    // Elements that aren't tables are skipped in silence.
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
                if (auto e = read_fractionation(*t, name)) database.fractionations.push_back(std::move(*e));
            }
        }
    }
    return {};
}

namespace {

// Folders nest at most this deep below the named one (a folder linked into itself ends).
constexpr int kMaxFolderDepth = 16;

constexpr std::uint64_t kMaxDatabaseBytes = 0xFFFFFFFFull;

RunResult<void> load_path_at_depth(IsotopeDatabase& database, const fs::path& path, int depth) {
    std::error_code ec;
    // With the error code form a missing path is simply no directory; it falls to the file read
    // below, which reports the reason.
    if (fs::is_directory(path, ec)) {
        if (depth > kMaxFolderDepth) return zrdb_failure(path.string() + " cannot be read");
        fs::directory_iterator it(path, ec);
        if (ec) return zrdb_failure(path.string() + " cannot be read");
        std::vector<fs::path> taken;
        // An entry that cannot be read ends the listing; the entries read so far are taken.
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const fs::path entry = it->path();
            // The extension is a view into the temporary that filename() returns, so it has to be
            // used within this expression.
            if (equals_ascii_ci(extension_of(entry.filename().native()), "zrdb")) taken.push_back(entry);
        }
        // Directory order is unspecified, so names are sorted by their bytes to give the same
        // entry order on each run; B.zrdb comes before a.zrdb.
        std::ranges::sort(taken, [](const fs::path& a, const fs::path& b) {
            return a.filename().native() < b.filename().native();
        });
        for (const fs::path& entry : taken) {
            // The first failure ends the whole load, and later entries aren't opened.
            if (auto loaded = load_path_at_depth(database, entry, depth + 1); !loaded) return loaded;
        }
        return {};
    }
    const std::string label = path.string();
    // A FIFO or device would block or never end, so only regular files are databases.
    auto text = base::read_file_bounded(label, {.max_bytes = kMaxDatabaseBytes, .regular_only = true});
    if (!text) {
        if (text.error().kind == base::ReadError::Kind::too_large)
            return zrdb_failure(label + ": file is too large: a database must be smaller than 4 GiB");
        return zrdb_failure(label + ": " + text.error().text);
    }
    if (!base::is_valid_utf8(*text)) return zrdb_failure(label + ": stream did not contain valid UTF-8");
    return parse_database_file(database, label, *text);
}

}  // namespace

// The named path is level 0, so folders down to level 16 are read and one at level 17 is refused.
RunResult<void> load_database_path(IsotopeDatabase& database, const fs::path& path) {
    return load_path_at_depth(database, path, 0);
}

}  // namespace zrl::engine
