/*
 * Turns a model graph into one JSON object, then either hands back the bytes or writes them to a
 * path. A single writer object walks the graph in a fixed order, and the nested records go into
 * one shared JSON writer over the caller's buffer. References between records are written as the
 * integers the graph holds, with no range check on the way. Expression trees are walked with an
 * explicit stack instead of recursion. The walk does not look for errors as it goes: the JSON
 * writer's error is read once at the end, and a graph that raised one yields no text and no file
 * write.
 */
#include "zrl/ir/model_file.h"

#include "base/atomic_file.h"
#include "zrl/ir/json_writer.h"
#include "zrl/ir/variant_names.h"

namespace zrl::ir {

namespace {

// A pending step of writing an expression.
struct ExprStep {
    // `expr` writes a node's opening part and queues the rest, `key` writes `name`, `element`
    // announces the next array item, the two end steps close what an earlier step opened, and
    // `null` stands in for an empty operand.
    enum Op : std::uint8_t { expr, key, element, end_object, end_array, null } op;
    // Set for an `expr` step only. It borrows a node of the graph being written, so the graph must
    // stay alive and unchanged until the walk is over.
    const Expr* e = nullptr;
    // Set for a `key` step only. This is a view and not a copy; the one key ever queued is a
    // string literal, which outlives the stack.
    std::string_view name;
};

// Private functions that write a value expect the caller to have written its key, or to be inside
// an array callback, and they write exactly one value. Absent data takes two forms: most keys stay
// and carry null, while `resolved`, `uncertainty_kind`, `dispersion_permil` and `coverage` are
// left out altogether. Changing one form to the other changes the file format for readers.
class ModelWriter {
public:
    // The buffer is the caller's and must outlive this object. JSON has no notation for infinity
    // or NaN, so such a number has to end as an error and not as text.
    explicit ModelWriter(base::OutputBuffer& out) : w_(out, /*refuse_non_finite=*/true) {}

    // Only conclusive once graph() has returned; an empty optional then means that the whole graph
    // was written.
    const std::optional<std::string>& error() const { return w_.error(); }

    // The order of keys is fixed by the order of these calls, not by the data. Every key() must be
    // followed by one value, so a new member needs both calls side by side.
    void graph(const ModelGraph& g) {
        w_.begin_object();
        w_.key("meta");
        meta(g.meta);
        w_.key("provenance");
        provenance(g.provenance);
        w_.key("conditions");
        conditions(g.conditions);
        w_.key("parameters");
        w_.array(g.parameters, [&](const Parameter& p) { parameter(p); });
        w_.key("species");
        w_.array(g.species, [&](const Species& s) { species(s); });
        w_.key("isotopes");
        w_.array(g.isotopes, [&](const IsotopeSystem& i) { isotope(i); });
        w_.key("reservoirs");
        w_.array(g.reservoirs, [&](const Reservoir& r) { reservoir(r); });
        w_.key("processes");
        w_.array(g.processes, [&](const Process& p) { process(p); });
        w_.key("samples");
        w_.array(g.samples, [&](const Sample& s) { sample(s); });
        w_.key("identifications");
        w_.array(g.identifications, [&](const Identification& i) { identification(i); });
        w_.key("requires");
        // The member has a trailing underscore because `requires` is a C++ keyword; the key in the
        // file is the plain word.
        w_.array(g.requires_, [&](const std::string& s) { w_.string(s); });
        w_.key("backends");
        w_.array(g.backends, [&](const Backend& b) { backend(b); });
        w_.key("simulation");
        if (g.simulation) {
            simulation(*g.simulation);
        } else {
            w_.null();
        }
        w_.key("outputs");
        w_.array(g.outputs, [&](const Output& o) { output(o); });
        w_.key("sampling_seconds");
        w_.optional_number(g.sampling_seconds);
        w_.key("exports");
        w_.array(g.exports, [&](const Export& e) {
            w_.begin_object();
            w_.key("format");
            w_.string(variant_name(e.format));
            w_.key("path");
            w_.string(e.path);
            w_.end_object();
        });
        w_.end_object();
    }

private:
    // Tests the optional and not the number, so a stored 0 is written as 0 and only an unset value
    // becomes null.
    void opt_index(const std::optional<std::uint32_t>& v) {
        if (v) {
            w_.unsigned_integer(*v);
        } else {
            w_.null();
        }
    }
    // Keeps the stored order and any duplicates. Only the numbers go here; the records they refer
    // to are written once, in the top-level arrays.
    void indices(const std::vector<Index>& v) {
        w_.array(v, [&](Index i) { w_.unsigned_integer(i); });
    }

    void meta(const Meta& m) {
        w_.begin_object();
        w_.key("title");
        w_.optional_string(m.title);
        w_.key("author");
        w_.optional_string(m.author);
        w_.key("date");
        w_.optional_string(m.date);
        w_.key("version");
        w_.optional_string(m.version);
        w_.key("language");
        w_.optional_string(m.language);
        w_.key("description");
        w_.optional_string(m.description);
        w_.key("license");
        w_.optional_string(m.license);
        w_.key("reference");
        w_.optional_string(m.reference);
        w_.end_object();
    }

    void provenance(const Provenance& p) {
        w_.begin_object();
        w_.key("source_path");
        w_.optional_string(p.source_path);
        w_.key("source_sha256");
        w_.optional_string(p.source_sha256);
        w_.key("databases");
        w_.array(p.databases, [&](const DatabaseRef& d) {
            w_.begin_object();
            w_.key("path");
            w_.string(d.path);
            // Left out when unset, while `sha256` below keeps its key either way.
            if (d.resolved) {
                w_.key("resolved");
                w_.string(*d.resolved);
            }
            w_.key("sha256");
            w_.optional_string(d.sha256);
            w_.end_object();
        });
        w_.key("generator");
        w_.optional_string(p.generator);
        w_.key("ir_version");
        w_.string(p.ir_version);
        w_.end_object();
    }

    void conditions(const Conditions& c) {
        w_.begin_object();
        w_.key("temperature_k");
        w_.optional_number(c.temperature_k);
        w_.key("pressure_bar");
        w_.optional_number(c.pressure_bar);
        w_.key("ph");
        w_.optional_number(c.ph);
        w_.key("eh_mv");
        w_.optional_number(c.eh_mv);
        w_.key("ionic_strength");
        w_.optional_number(c.ionic_strength);
        w_.end_object();
    }

    // A parameter may exist without a value; its `value` is then null, which differs from a
    // constant expression of 0.
    void parameter(const Parameter& p) {
        w_.begin_object();
        w_.key("id");
        w_.unsigned_integer(p.id);
        w_.key("name");
        w_.string(p.name);
        w_.key("owner");
        w_.optional_string(p.owner);
        w_.key("value");
        opt_expr(p.value);
        w_.end_object();
    }

    void species(const Species& s) {
        w_.begin_object();
        w_.key("id");
        w_.unsigned_integer(s.id);
        w_.key("formula");
        w_.string(s.formula);
        w_.key("element");
        w_.optional_string(s.element);
        w_.end_object();
    }

    void isotope(const IsotopeSystem& i) {
        w_.begin_object();
        w_.key("id");
        w_.unsigned_integer(i.id);
        w_.key("notation");
        w_.string(i.notation);
        w_.key("element");
        w_.string(i.element);
        w_.key("heavy_mass");
        w_.unsigned_integer(i.heavy_mass);
        w_.key("light_mass");
        w_.unsigned_integer(i.light_mass);
        w_.key("standard");
        // A system without a standard gets null. When there is one, name and ratio are required
        // and only the uncertainty may be unset.
        if (i.standard) {
            w_.begin_object();
            w_.key("name");
            w_.string(i.standard->name);
            w_.key("ratio");
            w_.number(i.standard->ratio);
            w_.key("uncertainty");
            w_.optional_number(i.standard->uncertainty);
            w_.end_object();
        } else {
            w_.null();
        }
        w_.key("relative");
        w_.boolean(i.relative);
        w_.end_object();
    }

    // Shared by reservoir pools and samples, so a change here alters both places in the file. The
    // values are ratios as the graph stores them; nothing is converted back to delta notation.
    void compositions(const std::vector<Composition>& list_of) {
        w_.array(list_of, [&](const Composition& c) {
            w_.begin_object();
            w_.key("isotope");
            w_.unsigned_integer(c.isotope);
            w_.key("ratio");
            w_.number(c.ratio);
            w_.end_object();
        });
    }

    void reservoir(const Reservoir& r) {
        w_.begin_object();
        w_.key("id");
        w_.unsigned_integer(r.id);
        w_.key("name");
        w_.string(r.name);
        w_.key("extent");
        if (r.extent) {
            w_.begin_object();
            w_.key("kind");
            // The tag tells a reader which of the two keys follows, so the unit is carried by the
            // key: a volume of 2.5 gives `litres` 2.5, a mass of 2.5 gives `kilograms` 2.5.
            w_.string(variant_name(*r.extent));
            if (const auto* v = std::get_if<ExtentVolume>(&*r.extent)) {
                w_.key("litres");
                w_.number(v->litres);
            } else {
                w_.key("kilograms");
                // std::get throws for any alternative but mass, so a third kind of extent needs
                // its own branch before this one.
                w_.number(std::get<ExtentMass>(*r.extent).kilograms);
            }
            w_.end_object();
        } else {
            w_.null();
        }
        w_.key("temperature_k");
        w_.optional_number(r.temperature_k);
        w_.key("pools");
        w_.array(r.pools, [&](const Pool& p) {
            w_.begin_object();
            w_.key("species");
            w_.unsigned_integer(p.species);
            // The amount is an object of its own because the number under `of` means nothing
            // without its `kind`.
            w_.key("amount");
            w_.begin_object();
            w_.key("kind");
            w_.string(variant_name(p.amount.kind));
            w_.key("of");
            w_.number(p.amount.value);
            w_.end_object();
            w_.key("compositions");
            compositions(p.compositions);
            w_.end_object();
        });
        w_.key("parameters");
        indices(r.parameters);
        w_.end_object();
    }

    void process(const Process& p) {
        w_.begin_object();
        w_.key("id");
        w_.unsigned_integer(p.id);
        w_.key("name");
        w_.string(p.name);
        w_.key("kind");
        process_kind(p.kind);
        w_.key("location");
        opt_index(p.location);
        w_.key("from");
        opt_index(p.from);
        w_.key("into");
        opt_index(p.into);
        w_.key("extent");
        opt_expr(p.extent);
        w_.key("context");
        if (p.context) {
            w_.string(variant_name(*p.context));
        } else {
            w_.null();
        }
        w_.key("regime");
        if (p.regime) {
            w_.string(variant_name(*p.regime));
        } else {
            w_.null();
        }
        w_.key("fractionations");
        w_.array(p.fractionations, [&](const Fractionation& f) { fractionation(f); });
        w_.key("kinetics");
        // The rate law sits one level down, under `rate`, so `kinetics` is either null or an
        // object with that single key.
        if (p.kinetics) {
            w_.begin_object();
            w_.key("rate");
            rate_law(p.kinetics->rate);
            w_.end_object();
        } else {
            w_.null();
        }
        w_.key("parameters");
        indices(p.parameters);
        w_.key("open_system");
        w_.boolean(p.open_system);
        w_.end_object();
    }

    // For references that must be present; optional ones go through opt_index, which can write
    // null.
    void index_member(std::string_view name, Index value) {
        w_.key(name);
        w_.unsigned_integer(value);
    }

    // The members stand beside the tag in the same object, not under an `of` key as expressions
    // and factors have them. A transfer with reactant 0 and product 2 thus gives `kind`,
    // `reactant` 0, `product` 2 and `mode` on one level.
    void process_kind(const ProcessKind& k) {
        w_.begin_object();
        w_.key("kind");
        w_.string(variant_name(k));
        if (const auto* t = std::get_if<ProcessTransfer>(&k)) {
            index_member("reactant", t->reactant);
            index_member("product", t->product);
            w_.key("mode");
            w_.string(variant_name(t->mode));
        } else if (const auto* m = std::get_if<ProcessMixing>(&k)) {
            w_.key("sources");
            w_.array(m->sources, [&](const MixingSource& s) {
                w_.begin_object();
                index_member("reservoir", s.reservoir);
                w_.key("fraction");
                w_.number(s.fraction);
                w_.end_object();
            });
            index_member("product", m->product);
        } else if (const auto* a = std::get_if<ProcessAdsorption>(&k)) {
            // Adsorption and uptake write the same two members, so the `kind` tag is all that
            // tells them apart in the file.
            index_member("reactant", a->reactant);
            index_member("sorbent", a->sorbent);
        } else if (const auto* u = std::get_if<ProcessUptake>(&k)) {
            index_member("reactant", u->reactant);
            index_member("sorbent", u->sorbent);
        } else {
            // The last alternative is taken for granted: std::get throws if a new process kind is
            // added without a branch above.
            const auto& e = std::get<ProcessExchange>(k);
            index_member("phase_a", e.phase_a);
            index_member("phase_b", e.phase_b);
        }
        w_.end_object();
    }

    void fractionation(const Fractionation& f) {
        w_.begin_object();
        index_member("isotope", f.isotope);
        w_.key("factor");
        w_.begin_object();
        w_.key("kind");
        w_.string(variant_name(f.factor));
        // What stands under `of` depends on `kind`: a number for a constant, an expression object
        // for a law, an object with a path for a table. A reader has to look at the tag first.
        w_.key("of");
        if (const auto* c = std::get_if<FactorConstant>(&f.factor)) {
            w_.number(c->alpha);
        } else if (const auto* l = std::get_if<FactorLaw>(&f.factor)) {
            expr(l->law);
        } else {
            w_.begin_object();
            w_.key("path");
            // Only the path of the table is stored, not its contents.
            w_.string(std::get<FactorTable>(f.factor).path);
            w_.end_object();
        }
        w_.end_object();
        w_.key("phase_permil");
        w_.optional_number(f.phase_permil);
        w_.end_object();
    }

    void rate_law(const RateLaw& r) {
        w_.begin_object();
        w_.key("kind");
        w_.string(variant_name(r));
        w_.key("constant");
        // Compiles only while every rate law has a member named `constant`, so a new law without
        // one is caught at build time.
        std::visit([&](const auto& law) { expr(law.constant); }, r);
        // Members beyond the constant are written only where a branch asks for them; a new law
        // with a further member would lose it here without any compile error.
        if (const auto* m = std::get_if<RateMonod>(&r)) {
            w_.key("half_saturation");
            expr(m->half_saturation);
        }
        w_.end_object();
    }

    void sample(const Sample& s) {
        w_.begin_object();
        w_.key("id");
        w_.unsigned_integer(s.id);
        w_.key("name");
        w_.string(s.name);
        w_.key("element");
        w_.string(s.element);
        w_.key("compositions");
        compositions(s.compositions);
        w_.key("series");
        // The measurements keep their stored order, and a non-finite one makes the whole encoding
        // fail.
        w_.array(s.series, [&](double v) { w_.number(v); });
        w_.key("uncertainty_permil");
        w_.optional_number(s.uncertainty_permil);
        // This key and the next are left out when unset, unlike `uncertainty_permil` just above,
        // whose key is always there.
        if (s.uncertainty_kind) {
            w_.key("uncertainty_kind");
            w_.string(variant_name(*s.uncertainty_kind));
        }
        if (s.dispersion_permil) {
            w_.key("dispersion_permil");
            w_.number(*s.dispersion_permil);
        }
        w_.key("material");
        w_.optional_string(s.material);
        w_.key("note");
        w_.optional_string(s.note);
        w_.end_object();
    }

    void identification(const Identification& i) {
        w_.begin_object();
        w_.key("name");
        w_.string(i.name);
        index_member("source", i.source);
        index_member("product", i.product);
        w_.key("mode");
        w_.string(variant_name(i.mode));
        w_.key("candidates");
        w_.array(i.candidates, [&](const std::string& c) { w_.string(c); });
        w_.key("context");
        // Free text here, as are the candidates and the regime, whereas a process writes its
        // context and regime as enumerator names.
        w_.optional_string(i.context);
        w_.key("regime");
        w_.optional_string(i.regime);
        w_.key("product_is");
        w_.string(variant_name(i.product_is));
        w_.key("max_chain");
        opt_index(i.max_chain);
        w_.key("tolerance_permil");
        w_.optional_number(i.tolerance_permil);
        // Omitted when unset, while the neighbouring optional members keep their keys.
        if (i.coverage) {
            w_.key("coverage");
            w_.number(*i.coverage);
        }
        w_.key("top");
        opt_index(i.top);
        w_.key("extent");
        w_.optional_number(i.extent);
        w_.end_object();
    }

    void backend(const Backend& b) {
        w_.begin_object();
        w_.key("name");
        w_.string(b.name);
        w_.key("kind");
        w_.string(variant_name(b.kind));
        w_.key("input_path");
        w_.string(b.input_path);
        w_.key("database");
        w_.optional_string(b.database);
        w_.key("mode");
        w_.string(variant_name(b.mode));
        w_.key("exports");
        w_.array(b.exports, [&](const BackendExport& e) {
            w_.begin_object();
            w_.key("column");
            w_.string(e.column);
            // Ties a column of the backend to a parameter by index, so reordering the parameters
            // array without renumbering would point the column at another parameter.
            index_member("parameter", e.parameter);
            w_.end_object();
        });
        w_.end_object();
    }

    void simulation(const Simulation& s) {
        w_.begin_object();
        w_.key("name");
        w_.string(s.name);
        w_.key("reservoirs");
        indices(s.reservoirs);
        w_.key("processes");
        indices(s.processes);
        w_.key("step_seconds");
        w_.optional_number(s.step_seconds);
        w_.key("progress");
        w_.string(variant_name(s.progress));
        w_.key("stop");
        // Null means that no stop condition was given. Otherwise the three parts belong together
        // and all are written, the value as a bare number in the unit the graph holds.
        if (s.stop) {
            w_.begin_object();
            w_.key("subject");
            subject(s.stop->subject);
            w_.key("comparison");
            w_.string(variant_name(s.stop->comparison));
            w_.key("value");
            w_.number(s.stop->value);
            w_.end_object();
        } else {
            w_.null();
        }
        w_.end_object();
    }

    // The index members of the subject-like alternatives, in member order.
    template <class T>
    void location_members(const T& v) {
        // Each test is settled at compile time for the type at hand: a type with a reservoir and a
        // species but no isotope writes just those two. A type with none of them writes nothing
        // and raises no error, so an index member under a new name must be added here or it goes
        // missing silently.
        if constexpr (requires { v.reservoir; }) index_member("reservoir", v.reservoir);
        if constexpr (requires { v.species; }) index_member("species", v.species);
        if constexpr (requires { v.isotope; }) index_member("isotope", v.isotope);
    }

    // The members follow the tag directly, while output() puts the same members in an object under
    // `of`.
    void subject(const Subject& s) {
        w_.begin_object();
        w_.key("kind");
        w_.string(variant_name(s));
        std::visit([&](const auto& v) { location_members(v); }, s);
        w_.end_object();
    }

    void output(const Output& o) {
        w_.begin_object();
        w_.key("variable");
        w_.begin_object();
        w_.key("kind");
        w_.string(variant_name(o.variable));
        // Three shapes are possible: a parameter has its bare index under `of`, time has the tag
        // alone, and the others have an object of index members. Without the test for time, it
        // would gain an empty `of` object.
        if (const auto* p = std::get_if<VariableParameter>(&o.variable)) {
            w_.key("of");
            w_.unsigned_integer(p->parameter);
        } else if (!std::holds_alternative<VariableTime>(o.variable)) {
            w_.key("of");
            w_.begin_object();
            // The visit has to compile for time and parameter too, although they do not reach it;
            // the compile-time tests in location_members allow that.
            std::visit([&](const auto& v) { location_members(v); }, o.variable);
            w_.end_object();
        }
        w_.end_object();
        w_.key("label");
        w_.string(o.label);
        w_.end_object();
    }

    // An unset expression becomes null, the same text that expr() writes for an empty operand
    // inside a tree.
    void opt_expr(const std::optional<Expr>& e) {
        if (e) {
            expr(*e);
        } else {
            w_.null();
        }
    }

    // Expressions of any depth, with an explicit stack of pending steps.
    void expr(const Expr& root) {
        using Step = ExprStep;
        // The stack is shared by all calls, so expr() must not be entered again while it runs: the
        // inner call would clear the outer one's pending steps. Calls one after another, as in
        // rate_law(), are fine.
        std::vector<Step>& stack = expr_stack_;
        stack.clear();
        stack.push_back({Step::expr, &root, {}});
        // An empty box becomes a null step and is not dereferenced, so the key already written for
        // the operand still gets a value.
        auto push_operand = [&](const Box<Expr>& b) {
            stack.push_back(b ? Step{Step::expr, b.get(), {}} : Step{Step::null, nullptr, {}});
        };
        while (!stack.empty()) {
            // A copy is needed: the slot is popped at once, and later pushes may overwrite it or
            // move the stack's storage.
            const Step step = stack.back();
            stack.pop_back();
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
                case Step::null:
                    w_.null();
                    continue;
                case Step::expr:
                    break;
            }
            const Expr& e = *step.e;
            w_.begin_object();
            w_.key("kind");
            w_.string(variant_name(e));
            if (const auto* c = std::get_if<ExprConstant>(&e.node)) {
                w_.key("of");
                w_.number(c->value);
                // One close is enough, since `of` holds a plain number and opened no object of its
                // own.
                w_.end_object();
            } else if (const auto* p = std::get_if<ExprParameter>(&e.node)) {
                w_.key("of");
                w_.unsigned_integer(p->index);
                w_.end_object();
            } else if (const auto* u = std::get_if<ExprUnary>(&e.node)) {
                w_.key("of");
                w_.begin_object();
                w_.key("op");
                w_.string(variant_name(u->op));
                w_.key("operand");
                // Two closes, the first popped for the `of` object and the second for the node
                // itself. They are pushed before the operand so that they pop after the operand
                // and everything below it.
                stack.push_back({Step::end_object, nullptr, {}});
                stack.push_back({Step::end_object, nullptr, {}});
                push_operand(u->operand);
            } else if (const auto* b = std::get_if<ExprBinary>(&e.node)) {
                w_.key("of");
                w_.begin_object();
                w_.key("op");
                w_.string(variant_name(b->op));
                w_.key("lhs");
                stack.push_back({Step::end_object, nullptr, {}});
                stack.push_back({Step::end_object, nullptr, {}});
                // Pushed in reverse of the order of writing. For a - b the steps pop as a, the key
                // `rhs`, b, then the two closes. The key `lhs` could be written at once because
                // its value is the very next step, but `rhs` must wait until the whole left tree
                // is out.
                push_operand(b->rhs);
                stack.push_back({Step::key, nullptr, "rhs"});
                push_operand(b->lhs);
            } else if (const auto* call = std::get_if<ExprCall>(&e.node)) {
                w_.key("of");
                w_.begin_object();
                w_.key("function");
                w_.string(variant_name(call->function));
                w_.key("args");
                // Opened by hand because the items are written by later turns of the loop; that is
                // also why each item needs its own `element` step.
                w_.begin_array();
                stack.push_back({Step::end_object, nullptr, {}});
                stack.push_back({Step::end_object, nullptr, {}});
                stack.push_back({Step::end_array, nullptr, {}});
                // Counts down so that the first argument ends on top. Each `element` is pushed
                // after its expression and so pops before it: two arguments give element, args[0],
                // element, args[1], then the three closes. The test comes before the decrement, so
                // an empty list skips the body and no wrapped index is used.
                for (std::size_t i = call->args.size(); i-- > 0;) {
                    stack.push_back({Step::expr, &call->args[i], {}});
                    stack.push_back({Step::element, nullptr, {}});
                }
            } else {
                w_.end_object();  // temperature, time: the tag alone
            }
        }
    }

    JsonWriter w_;
    // Kept as a member so that its storage is reused from one expression to the next.
    std::vector<ExprStep> expr_stack_;
};

}  // namespace

// The caller gets the complete text or an error, never part of a graph: the text is built in a
// local buffer and dropped if the writer holds an error.
std::expected<base::OutputBuffer, ModelFileError> model_graph_to_json(const ModelGraph& graph) {
    base::OutputBuffer out;
    ModelWriter writer(out);
    writer.graph(graph);
    if (writer.error()) return std::unexpected(ModelFileError::encode(*writer.error()));
    return out;
}

// The two failures stay distinct for the caller: the graph could not be encoded, or the text could
// not be written. Encoding is finished first, so a graph that fails there returns before the path
// is used.
std::expected<void, std::variant<ModelFileError, FileWriteError>> write_model_file(const std::string& path,
                                                                                   const ModelGraph& graph) {
    auto text = model_graph_to_json(graph);
    if (!text) return std::unexpected(std::move(text.error()));
    auto written = base::write_file_atomically(path, *text);
    // The path goes into the error because the cause alone need not say which file was meant.
    if (!written) return std::unexpected(FileWriteError{path, std::move(written.error())});
    return {};
}

}  // namespace zrl::ir
