/*
 * Builds diagnostics, keeps them in lists and turns them into text. The builders take a diagnostic
 * by value and return it, so calls can be nested around new_diagnostic; the file id starts at 0
 * and set_file fills it in later. Sorting orders a list and then removes neighbouring repeats.
 * Rendering resolves byte offsets to line and column through the SourceMap, so the file ids must
 * be right by then.
 */
#include "zrl/diagnostics/diagnostic.h"

#include <algorithm>

namespace zrl::diagnostics {

Diagnostic new_diagnostic(DiagnosticCode code, Span span, std::optional<std::string> label) {
    // Positional, so the values must follow the field order of Diagnostic: code, span, file,
    // label, notes, help.
    return Diagnostic{code, span, 0, std::move(label), {}, std::nullopt};
}

Diagnostic with_label(Diagnostic d, std::string text) {
    d.label = std::move(text);
    return d;
}

Diagnostic with_help(Diagnostic d, std::string text) {
    d.help = std::move(text);
    return d;
}

Diagnostic push_note(Diagnostic d, std::string message, Span span) {
    // The note takes the file the diagnostic has at this moment. For a note in another file, the
    // caller changes the note's file afterwards.
    d.notes.push_back(Note{std::move(message), span, d.file});
    return d;
}

void push_diagnostic(DiagnosticList& list, Diagnostic d) {
    list.push_back(std::move(d));
}

void set_file(DiagnosticList& list, uint32_t file) {
    for (Diagnostic& d : list) {
        d.file = file;
        // This overwrites the id of notes that already point into another file, so such ids have
        // to be set after this call.
        for (Note& note : d.notes) note.file = file;
    }
}

// Appends in order, which matters because the later sort is stable. The two lists must be
// distinct, as the final clear would otherwise empty the result.
void extend_diagnostics(DiagnosticList& list, DiagnosticList&& other) {
    list.reserve(list.size() + other.size());
    for (auto& d : other) list.push_back(std::move(d));
    other.clear();
}

bool has_errors(const DiagnosticList& list) {
    return std::any_of(list.begin(), list.end(), [](const Diagnostic& d) { return is_error(d.code); });
}

void sort_diagnostics(DiagnosticList& list) {
    // The span end is left out of the key, so diagnostics that differ just in their end keep the
    // order in which they were added.
    std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
        if (a.file != b.file) return a.file < b.file;
        if (a.span.start != b.span.start) return a.span.start < b.span.start;
        return static_cast<unsigned>(a.code) < static_cast<unsigned>(b.code);
    });
    dedup_diagnostics(list);
}

void dedup_diagnostics(DiagnosticList& list) {
    // Label, notes and help are not compared, so the first added survives with its own. Only
    // neighbours meet here: with equal code and start, ends 9, 3, 9 leave all three in place.
    auto last = std::unique(list.begin(), list.end(), [](const Diagnostic& kept, const Diagnostic& d) {
        return kept.code == d.code && kept.file == d.file && kept.span == d.span;
    });
    list.erase(last, list.end());
}

namespace {

// Characters of a UTF-8 text: every byte that is not a continuation byte starts one.
size_t char_count(std::string_view s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx. In C3 A9 the first byte counts and the second
    // does not, giving one character.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

size_t decimal_digits(uint32_t v) {
    size_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

}  // namespace

std::string render_diagnostic(const SourceMap& map, const Diagnostic& d) {
    const SourceFile& file = map.get(d.file);
    const LineColumn at = file.locate(d.span.start);
    const size_t width = std::max<size_t>(2, decimal_digits(at.line));
    const std::string gutter(width, ' ');
    const std::string_view line = file.line_text(at.line);

    std::string out;
    out += severity_word(severity(d.code));
    out += '[';
    out += code_text(d.code);
    out += "]: ";
    out += title(d.code);
    out += "\n  --> ";
    out += file.name();
    out += ':' + std::to_string(at.line) + ':' + std::to_string(at.column) + '\n';
    out += gutter + " |\n";
    const std::string number = std::to_string(at.line);
    out.append(width - number.size(), ' ');
    out += number;
    out += " | ";
    out += line;
    out += '\n';

    const size_t chars = char_count(line);
    // The guard keeps the unsigned subtraction from wrapping when the column lies past the
    // characters of the line.
    const size_t after = chars > at.column - 1 ? chars - (at.column - 1) : 0;
    const size_t len = d.span.end > d.span.start ? d.span.end - d.span.start : 0;
    // The marker stops at the end of the first line and is never empty. For "ab cd" with span 3 to
    // 8, the length is 5 but 2 characters remain, so 2 carets; a zero-width span gets 1.
    const size_t carets = std::min(std::max<size_t>(after, 1), std::max<size_t>(len, 1));
    out += gutter + " | ";
    out.append(at.column - 1, ' ');
    out.append(carets, '^');
    if (d.label) {
        out += ' ';
        out += *d.label;
    }
    out += '\n';

    for (const Note& note : d.notes) {
        // A note may lie in another file than the diagnostic, so its position is resolved there.
        const SourceFile& nf = map.get(note.file);
        const LineColumn nat = nf.locate(note.span.start);
        out += gutter + " = note: ";
        if (note.message) out += *note.message;
        out += " (" + nf.name() + ':' + std::to_string(nat.line) + ':' + std::to_string(nat.column) + ")\n";
    }
    if (d.help) {
        out += gutter + " |\n";
        out += gutter + " = help: " + *d.help + '\n';
    }
    return out;
}

DiagnosticCounts count_diagnostics(const DiagnosticList& list) {
    DiagnosticCounts c;
    for (const auto& d : list) (is_error(d.code) ? c.errors : c.warnings)++;
    return c;
}

std::string summary_line(DiagnosticCounts c) {
    if (c.errors > 0 && c.warnings > 0)
        return std::to_string(c.errors) + " error(s), " + std::to_string(c.warnings) + " warning(s)\n";
    if (c.errors > 0) return std::to_string(c.errors) + " error(s)\n";
    if (c.warnings > 0) return std::to_string(c.warnings) + " warning(s)\n";
    return "no diagnostics\n";
}

}  // namespace zrl::diagnostics
