// Fills a message template: each {} takes the next argument in order, every other character
// is copied as it is.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "zrl/diagnostics/catalogue.h"

namespace zrl::sema {

// One message of a diagnostic table: its code, the label template and the help or note
// text (empty when the message has none).
struct MessageSpec {
    diagnostics::DiagnosticCode code;
    std::string_view label;
    std::string_view extra;
    // The extra text is the message of a note placed by the caller, not a help.
    bool extra_is_note = false;
};

inline std::string fill_message(std::string_view tmpl, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(tmpl.size() + 16);
    auto arg = args.begin();
    for (size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += tmpl[i];
        }
    }
    return out;
}

}  // namespace zrl::sema
