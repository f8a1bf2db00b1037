// The lexer: one forward pass from source bytes to tokens, never failing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zrl/diagnostics/diagnostic.h"
#include "zrl/syntax/token.h"

namespace zrl::syntax {

// A micro sign (reads as u) or per-mille sign (reads as permil) at the start of a token.
struct Normalisation {
    uint32_t file = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    std::string_view replacement;
};

struct LexOutput {
    std::vector<Token> tokens;  // in source order, the last one EndOfFile
    diagnostics::DiagnosticList diagnostics;
    std::vector<Normalisation> normalisations;
};

// Tokens of one source text (UTF-8, below 4 GiB) of the file `file`.
LexOutput lex_source(std::string_view text, uint32_t file);
namespace detail {
class Lexer;
}

// The tokens of lex_source less the comments, one line at a time, as the parser reads them.
class LineLexer {
public:
    // Reads text[start, size): `start` is 0 or the first byte of a line (after a line feed).
    // Offsets stay those of `text`.
    LineLexer(std::string_view text, uint32_t file, size_t start = 0);
    ~LineLexer();
    LineLexer(const LineLexer&) = delete;
    LineLexer& operator=(const LineLexer&) = delete;

    // Stores the tokens up to and including the next EndOfLine, or the EndOfFile, at the
    // start of `tokens` (which only grows) and returns their count. Not to be called again
    // once the EndOfFile was returned.
    size_t next_line(std::vector<Token>& tokens);
    // The lexer's diagnostics so far, in the order found.
    diagnostics::DiagnosticList take_diagnostics();

private:
    std::unique_ptr<detail::Lexer> lexer_;
};

// The text of a token: its source bytes, with a leading micro or per-mille sign read as
// its replacement.
void append_token_text(std::string& out, std::string_view source, const Token& token);
std::string token_text(std::string_view source, const Token& token);

// Whether a token that starts with the byte `c` is a word: an identifier, a chemical species
// or a delta symbol.
bool starts_word(char c);

// Byte length of the sign that starts `s` when it is the micro or per-mille sign, else 0;
// `replacement` receives its ASCII reading.
size_t sign_length(std::string_view s, std::string_view& replacement);

}  // namespace zrl::syntax
