// Diagnostic values, the list operations and the text renderer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zrl/diagnostics/catalogue.h"
#include "zrl/diagnostics/span.h"

namespace zrl::diagnostics {

struct Note {
    std::optional<std::string> message;
    Span span;
    uint32_t file = 0;  // the SourceMap id of the file the span points into
};

struct Diagnostic {
    DiagnosticCode code;
    Span span;
    uint32_t file = 0;  // the SourceMap id of the file the span points into
    std::optional<std::string> label;
    std::vector<Note> notes;
    std::optional<std::string> help;
};

using DiagnosticList = std::vector<Diagnostic>;

Diagnostic new_diagnostic(DiagnosticCode code, Span span, std::optional<std::string> label = std::nullopt);
Diagnostic with_label(Diagnostic d, std::string text);
Diagnostic with_help(Diagnostic d, std::string text);
Diagnostic push_note(Diagnostic d, std::string message, Span span);

void push_diagnostic(DiagnosticList& list, Diagnostic d);
// Names `file` as the file of every diagnostic of the list and of its notes: the analysis of
// one file leaves them at 0, and the driver that knows the file's id sets it.
void set_file(DiagnosticList& list, uint32_t file);
void extend_diagnostics(DiagnosticList& list, DiagnosticList&& other);
bool has_errors(const DiagnosticList& list);

// Stable sort on (file, start, catalogue position), then dedup_diagnostics.
void sort_diagnostics(DiagnosticList& list);
// Drops every diagnostic whose code, file, start and end equal the last one kept.
void dedup_diagnostics(DiagnosticList& list);

// The rendered block, every line ended by LF.
std::string render_diagnostic(const SourceMap& map, const Diagnostic& d);

struct DiagnosticCounts {
    size_t errors = 0;
    size_t warnings = 0;
};
DiagnosticCounts count_diagnostics(const DiagnosticList& list);
// The check command's summary line with its LF ("no diagnostics", "2 error(s), 1 warning(s)").
std::string summary_line(DiagnosticCounts counts);

}  // namespace zrl::diagnostics
