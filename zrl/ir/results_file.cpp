/*
 * Turns a RunResults into JSON text and, if asked, puts that text on disk. serialize_results walks
 * the structure once, front to back, through a ResultsWriter that appends to a shared output
 * buffer. The order of the calls is therefore the order of members in the file. The writing
 * methods return nothing: a failure is kept as an error inside the JSON writer and must be read
 * after the walk, before the buffer is used. write_results_file builds on this and touches the
 * target path only once the whole text exists.
 */
#include "zrl/ir/results_file.h"

#include <algorithm>

#include "base/atomic_file.h"
#include "zrl/ir/json_writer.h"
#include "zrl/ir/variant_names.h"

namespace zrl::ir {

namespace {

// Maps each result type to JSON with one method per type, all sharing a single JsonWriter. The
// nested methods write one complete value each, so the caller must have called key() or element()
// just before, or go through array().
class ResultsWriter {
public:
    // Non-finite numbers have to be accepted here because RecordedRows stores an absent value as
    // NaN. Refusing them would make any table with a gap fail to serialise.
    explicit ResultsWriter(base::OutputBuffer& out) : w_(out, /*refuse_non_finite=*/false) {}

    const std::optional<std::string>& error() const { return w_.error(); }

    void results(const RunResults& r) {
        w_.begin_object();
        w_.key("format_version");
        w_.string(r.format_version);
        w_.key("engine");
        w_.begin_object();
        w_.key("name");
        w_.string(r.engine.name);
        w_.key("version");
        w_.string(r.engine.version);
        w_.end_object();
        w_.key("model");
        w_.begin_object();
        w_.key("ir_version");
        w_.string(r.model.ir_version);
        w_.key("source_path");
        // These three optionals keep their key and are written as null when absent, unlike the
        // fields sent through omitted_string, which lose the key as well.
        w_.optional_string(r.model.source_path);
        w_.key("source_sha256");
        w_.optional_string(r.model.source_sha256);
        w_.key("simulation");
        w_.optional_string(r.model.simulation);
        w_.end_object();
        w_.key("columns");
        w_.array(r.columns, [&](const ResultColumn& c) { column(c); });
        w_.key("rows");
        // Absent values are NaN, which the file form writes as null.
        w_.begin_array();
        // RecordedRows offers size() and indexing but no iterators, so the array is opened,
        // stepped and closed by hand, with element() announcing each row.
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            w_.element();
            // raw() passes a view of the flat storage with its NaNs in place, which avoids
            // building a vector of optionals for each row.
            w_.number_array(r.rows[i].raw());
        }
        w_.end_array();
        w_.key("diagnostics");
        w_.array(r.diagnostics, [&](const RunDiagnostic& d) {
            w_.begin_object();
            w_.key("code");
            w_.string(d.code);
            w_.key("severity");
            w_.string(d.severity);
            w_.key("message");
            w_.string(d.message);
            // Tests for presence, not for the number, so a diagnostic at row 0 still gets its
            // at_row.
            if (d.at_row) {
                w_.key("at_row");
                w_.unsigned_integer(*d.at_row);
            }
            w_.end_object();
        });
        // An empty list drops the key here and for identifications, while columns, rows and
        // diagnostics are written as [] when empty. Readers must accept both forms.
        if (!r.backends.empty()) {
            w_.key("backends");
            w_.array(r.backends, [&](const BackendRun& b) { backend(b); });
        }
        if (!r.identifications.empty()) {
            w_.key("identifications");
            w_.array(r.identifications, [&](const IdentificationResult& i) { identification(i); });
        }
        w_.end_object();
    }

private:
    // Leaves out key and value together when the optional is empty. A present but empty string is
    // still written.
    void omitted_string(std::string_view name, const std::optional<std::string>& v) {
        if (v) {
            w_.key(name);
            w_.string(*v);
        }
    }
    // Writes the array by hand, so element() has to come before each of the two numbers.
    void pair(const Pair& p) {
        w_.begin_array();
        w_.element();
        w_.number(p.first);
        w_.element();
        w_.number(p.second);
        w_.end_array();
    }
    void strings(const std::vector<std::string>& v) {
        w_.array(v, [&](const std::string& s) { w_.string(s); });
    }

    void column(const ResultColumn& c) {
        w_.begin_object();
        w_.key("name");
        w_.string(c.name);
        w_.key("kind");
        w_.string(variant_name(c.kind));
        w_.key("unit");
        w_.string(c.unit);
        omitted_string("reservoir", c.reservoir);
        omitted_string("species", c.species);
        omitted_string("isotope", c.isotope);
        omitted_string("parameter", c.parameter);
        w_.end_object();
    }

    void backend(const BackendRun& b) {
        w_.begin_object();
        w_.key("name");
        w_.string(b.name);
        w_.key("kind");
        w_.string(b.kind);
        w_.key("executable");
        w_.string(b.executable);
        w_.key("database");
        w_.string(b.database);
        omitted_string("database_sha256", b.database_sha256);
        // The exports object is written even when it has no entries. Byte order puts capitals
        // first: Eh, Zeta, alk, pH.
        w_.key("exports");
        w_.begin_object();
        for (const auto& [name, value] : b.exports) {  // std::map: ascending byte order
            w_.key(name);
            w_.number(value);
        }
        w_.end_object();
        w_.end_object();
    }

    void identification(const IdentificationResult& i) {
        w_.begin_object();
        w_.key("name");
        w_.string(i.name);
        w_.key("mode");
        w_.string(i.mode);
        w_.key("source");
        w_.string(i.source);
        w_.key("product");
        w_.string(i.product);
        w_.key("product_is");
        w_.string(i.product_is);
        w_.key("measured");
        w_.begin_object();
        w_.key("gap_permil");
        w_.number(i.measured.gap_permil);
        w_.key("standard_uncertainty_permil");
        w_.number(i.measured.standard_uncertainty_permil);
        w_.key("coverage_factor");
        w_.number(i.measured.coverage_factor);
        w_.key("tolerance_permil");
        w_.number(i.measured.tolerance_permil);
        w_.key("interval_permil");
        pair(i.measured.interval_permil);
        // An empty assumptions list is left out, so the measured object then ends with
        // interval_permil.
        if (!i.measured.assumptions.empty()) {
            w_.key("assumptions");
            strings(i.measured.assumptions);
        }
        w_.end_object();
        // The counts are copied as stored and are not checked against the explanations list, whose
        // length may differ.
        w_.key("counts");
        w_.begin_object();
        w_.key("factors_searched");
        w_.unsigned_integer(i.counts.factors_searched);
        w_.key("factors_excluded");
        w_.unsigned_integer(i.counts.factors_excluded);
        w_.key("explanations");
        w_.unsigned_integer(i.counts.explanations);
        w_.key("compatible");
        w_.unsigned_integer(i.counts.compatible);
        w_.key("incompatible");
        w_.unsigned_integer(i.counts.incompatible);
        w_.end_object();
        w_.key("discriminates");
        w_.boolean(i.discriminates);
        w_.key("explanations");
        w_.array(i.explanations, [&](const Explanation& e) { explanation(e); });
        if (!i.excluded.empty()) {
            w_.key("excluded");
            w_.array(i.excluded, [&](const Exclusion& x) {
                w_.begin_object();
                w_.key("database");
                w_.string(x.database);
                w_.key("citation");
                w_.string(x.citation);
                w_.key("reason");
                w_.string(x.reason);
                w_.end_object();
            });
        }
        if (!i.extensions.empty()) {
            w_.key("extensions");
            w_.begin_object();
            // The map already yields the top-level names in byte order; json_value sorts the
            // objects nested below them.
            for (const auto& [name, value] : i.extensions) {
                w_.key(name);
                json_value(value);
            }
            w_.end_object();
        }
        w_.end_object();
    }

    void explanation(const Explanation& e) {
        w_.begin_object();
        w_.key("verdict");
        w_.string(variant_name(e.verdict));
        w_.key("residual_permil");
        w_.number(e.residual_permil);
        w_.key("predicted_permil");
        pair(e.predicted_permil);
        w_.key("steps");
        w_.array(e.steps, [&](const ExplanationStep& s) {
            w_.begin_object();
            w_.key("mechanism");
            w_.string(s.mechanism);
            omitted_string("regime", s.regime);
            omitted_string("context", s.context);
            w_.key("law");
            w_.string(variant_name(s.law));
            w_.key("epsilon_interval_permil");
            pair(s.epsilon_interval_permil);
            w_.key("factor_uncertainty");
            w_.string(variant_name(s.factor_uncertainty));
            // Checks that the optional is set, so an extent of 0 to 0 is still written.
            if (s.extent) {
                w_.key("extent");
                pair(*s.extent);
            }
            w_.key("database");
            w_.string(s.database);
            w_.key("citation");
            w_.string(s.citation);
            w_.end_object();
        });
        w_.end_object();
    }

    // A free-form value of any depth, objects with their members in ascending byte order,
    // walked with an explicit stack.
    void json_value(const JsonValue& root) {
        // One pending writer action. Only value steps use v and only key steps use name. Both
        // refer into the tree under root, which must stay unchanged during the walk.
        struct Step {
            enum Op : std::uint8_t { value, key, element, end_object, end_array } op;
            const JsonValue* v = nullptr;
            std::string_view name;
        };
        std::vector<Step> stack{{Step::value, &root, {}}};
        // Scratch list reused between objects. That works because its pointers are copied into
        // stack steps before the next object clears it.
        std::vector<const std::pair<std::string, JsonValue>*> members;
        while (!stack.empty()) {
            // Taken by copy, because pop_back destroys the top entry and later pushes may
            // reallocate the stack.
            const Step step = stack.back();
            stack.pop_back();
            // Inside the switch, continue goes on to the next pending step; only a value step
            // breaks out to the type dispatch below.
            switch (step.op) {
                case Step::key:
                    w_.key(step.name);
                    continue;
                case Step::element:
                    w_.element();
                    continue;
                case Step::end_object:
                    w_.end_object();
                    continue;
                case Step::end_array:
                    w_.end_array();
                    continue;
                case Step::value:
                    break;
            }
            const auto& v = step.v->value;
            if (std::holds_alternative<std::nullptr_t>(v)) {
                w_.null();
            } else if (const auto* b = std::get_if<bool>(&v)) {
                w_.boolean(*b);
            } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
                // Signed and unsigned integers are handled apart, so values above the signed
                // 64-bit maximum keep their magnitude.
                w_.signed_integer(*i);
            } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
                w_.unsigned_integer(*u);
            } else if (const auto* d = std::get_if<double>(&v)) {
                w_.number(*d);
            } else if (const auto* s = std::get_if<std::string>(&v)) {
                w_.string(*s);
            } else if (const auto* a = std::get_if<JsonArray>(&v)) {
                w_.begin_array();
                // The closing step is pushed before the children, so it is popped after all of
                // them, however deeply they nest.
                stack.push_back({Step::end_array, nullptr, {}});
                // Children are pushed last to first, each value before its element step, because
                // the stack reverses the order. For [1, -2] the pops are element, 1, element, -2,
                // end_array. Testing k before decrementing it makes an empty array push nothing
                // and keeps the unsigned index from wrapping into use.
                for (std::size_t k = a->size(); k-- > 0;) {
                    stack.push_back({Step::value, &(*a)[k], {}});
                    stack.push_back({Step::element, nullptr, {}});
                }
            } else {
                // Objects are what remains after the branches above. A further alternative added
                // to the variant would make std::get throw here until it gets its own branch.
                const auto& o = std::get<JsonObject>(v);
                members.clear();
                for (const auto& m : o) members.push_back(&m);
                // Sorts pointers, so the const tree keeps its own order. Members with equal names
                // stay in their original relative order, which keeps the output repeatable.
                std::stable_sort(members.begin(), members.end(),
                                 [](const auto* x, const auto* y) { return x->first < y->first; });
                w_.begin_object();
                stack.push_back({Step::end_object, nullptr, {}});
                for (std::size_t k = members.size(); k-- > 0;) {
                    stack.push_back({Step::value, &members[k]->second, {}});
                    stack.push_back({Step::key, nullptr, members[k]->first});
                }
            }
        }
    }

    JsonWriter w_;
};

}  // namespace

std::expected<base::OutputBuffer, ResultsFileError> serialize_results(const RunResults& results) {
    // Declared before the writer, which refers to it, so the buffer outlives the writer.
    base::OutputBuffer out;
    ResultsWriter writer(out);
    writer.results(results);
    // On failure the partial text is dropped and only the message is returned.
    if (writer.error()) return std::unexpected(ResultsFileError{*writer.error()});
    return out;
}

std::expected<void, std::variant<ResultsFileError, FileWriteError>> write_results_file(
    const std::string& path, const RunResults& results) {
    auto text = serialize_results(results);
    // Returning here means a serialisation failure leaves any existing file at path as it was. The
    // caller tells the two failures apart by the variant's alternative.
    if (!text) return std::unexpected(std::move(text.error()));
    auto written = base::write_file_atomically(path, *text);
    if (!written) return std::unexpected(FileWriteError{path, std::move(written.error())});
    return {};
}

}  // namespace zrl::ir
