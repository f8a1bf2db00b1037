/*
 * Checks that the indices stored in a ModelGraph point at existing elements, and returns one
 * readable message for each problem instead of stopping at the first. check_graph walks the graph
 * section by section and appends to one list, so the messages come in a fixed order. Plain indices
 * are compared with the lengths held in Bounds, expressions are walked for the parameters they
 * read, and subjects go through check_subject_refs. The graph is only read, and the message text
 * is put together by fill.
 */
#include "zrl/ir/check_graph.h"

#include <initializer_list>
#include <type_traits>

namespace zrl::ir {

namespace {

// The text_of overloads turn what fill accepts into strings. They must be declared before fill,
// because lookup from the template would not find later overloads for built-in number types.
std::string text_of(std::string_view s) {
    return std::string(s);
}
std::string text_of(std::size_t n) {
    return std::to_string(n);
}
std::string text_of(Index n) {
    return std::to_string(n);
}

// The message template with each {} replaced, in order, by the next value.
template <class... Args>
std::string fill(std::string_view tmpl, const Args&... args) {
    // All values are converted before the template is scanned. Inserted text is not scanned again,
    // so a name that itself contains {} comes out unchanged.
    const std::initializer_list<std::string> values{text_of(args)...};
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        // With the template "{} reads unknown parameter {}" and the values "stop" and 7, the
        // result is "stop reads unknown parameter 7". Once the values run out, further {} are
        // copied as they stand; values left over are ignored. A lone brace is ordinary text.
        if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out.push_back(tmpl[i]);
        }
    }
    return out;
}

// Lengths of the graph's lists, taken once. They are copies, so they hold only while the graph's
// lists keep their sizes.
struct Bounds {
    std::size_t species, isotopes, reservoirs, processes, parameters, samples;
    explicit Bounds(const ModelGraph& g)
        : species(g.species.size()),
          isotopes(g.isotopes.size()),
          reservoirs(g.reservoirs.size()),
          processes(g.processes.size()),
          parameters(g.parameters.size()),
          samples(g.samples.size()) {}
};

// Valid indices run from 0 to length - 1: with length 3, index 2 passes and 3 dangles. In an empty
// list every index dangles.
bool dangling(Index index, std::size_t length) {
    return index >= length;
}

// Calls `visit` with the index of every parameter the expression reads, in reading order,
// until it returns true; says whether it did. `work` is scratch room.
template <class Visit>
bool visit_parameters(const Expr& expr, std::vector<const Expr*>& work, Visit visit) {
    // Replaces whatever an earlier walk left behind; one that stopped early still has unvisited
    // nodes here. The pointers lead into expr, which must stay unchanged during the walk.
    work.assign(1, &expr);
    // An explicit stack stands in for recursion, so a deeply nested expression uses heap memory
    // and not the call stack.
    while (!work.empty()) {
        const Expr* e = work.back();
        work.pop_back();
        if (const auto* p = std::get_if<ExprParameter>(&e->node)) {
            if (visit(p->index)) return true;
        } else if (const auto* u = std::get_if<ExprUnary>(&e->node)) {
            // An empty operand is skipped, as are empty sides of a binary node below.
            if (u->operand) work.push_back(u->operand.get());
        } else if (const auto* b = std::get_if<ExprBinary>(&e->node)) {
            // The right side is pushed first because the stack hands back the last entry first.
            // For p0 + p1 this pushes p1, then p0, and visits p0 before p1.
            if (b->rhs) work.push_back(b->rhs.get());
            if (b->lhs) work.push_back(b->lhs.get());
        } else if (const auto* c = std::get_if<ExprCall>(&e->node)) {
            // Pushed from last to first for the same reason. The test comes before the decrement
            // takes effect in the body, so three arguments give 2, 1, 0 and an empty list gives
            // nothing, without the unsigned counter wrapping into the body.
            for (std::size_t i = c->args.size(); i-- > 0;) work.push_back(&c->args[i]);
        }
    }
    return false;
}

// Whether an expression reads a parameter past `parameters`: the quick test before the
// messages (and their prefix) are made for the few that do.
bool reads_unknown_parameter(const Expr& expr, std::size_t parameters, std::vector<const Expr*>& work) {
    // Stops at the first dangling index, since one is enough to need messages.
    return visit_parameters(expr, work, [&](Index index) { return dangling(index, parameters); });
}

}  // namespace

void check_expr_refs(const Expr& expr, std::string_view prefix, const ModelGraph& graph,
                     std::vector<std::string>& out) {
    const std::size_t parameters = graph.parameters.size();
    std::vector<const Expr*> work;
    // A parameter that is read twice is reported twice, in reading order.
    visit_parameters(expr, work, [&](Index index) {
        if (dangling(index, parameters)) out.push_back(fill("{} reads unknown parameter {}", prefix, index));
        // Returning false keeps the walk going, so later dangling reads are reported too.
        return false;
    });
}

namespace {

// This and the next two helpers share one wording, with the caller's prefix naming the place that
// holds the index. They add nothing when the index is in range.
void check_reservoir(Index r, std::string_view prefix, const Bounds& n, std::vector<std::string>& out) {
    if (dangling(r, n.reservoirs)) out.push_back(fill("{} names unknown reservoir {}", prefix, r));
}
void check_species(Index s, std::string_view prefix, const Bounds& n, std::vector<std::string>& out) {
    if (dangling(s, n.species)) out.push_back(fill("{} names unknown species {}", prefix, s));
}
void check_isotope(Index i, std::string_view prefix, const Bounds& n, std::vector<std::string>& out) {
    if (dangling(i, n.isotopes)) out.push_back(fill("{} names unknown isotope {}", prefix, i));
}

}  // namespace

// Appends messages for the indices a subject holds, in the order reservoir, species, isotope,
// leaving out those its kind lacks. Both the stop condition and most output variables come through
// here, so a change of order or wording shows up in both.
void check_subject_refs(const Subject& subject, std::string_view prefix, const ModelGraph& graph,
                        std::vector<std::string>& out) {
    const Bounds n(graph);
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, SubjectComposition>) {
                check_reservoir(s.reservoir, prefix, n, out);
                check_isotope(s.isotope, prefix, n, out);
            } else if constexpr (std::is_same_v<S, SubjectPoolComposition>) {
                check_reservoir(s.reservoir, prefix, n, out);
                check_species(s.species, prefix, n, out);
                check_isotope(s.isotope, prefix, n, out);
            } else if constexpr (!std::is_same_v<S, SubjectTime>) {
                // Takes in all remaining kinds except time, which refers to nothing. A new kind of
                // subject without a reservoir and a species will not compile until it gets its own
                // branch.
                check_reservoir(s.reservoir, prefix, n, out);
                check_species(s.species, prefix, n, out);
            }
        },
        subject);
}

// An empty result means that none of these checks found a problem. The numbered sections fix the
// order of the messages, so moving one changes the output.
std::vector<std::string> check_graph(const ModelGraph& graph) {
    const Bounds n(graph);
    std::vector<std::string> out;
    std::vector<const Expr*> work;
    // The messages of an expression, whose prefix is made only when there are some.
    const auto check_expr = [&](const Expr& expr, const auto& prefix) {
        if (reads_unknown_parameter(expr, n.parameters, work)) check_expr_refs(expr, prefix(), graph, out);
    };

    // 1, 2: species and isotope systems sit at their id.
    for (std::size_t i = 0; i < graph.species.size(); ++i) {
        const Species& s = graph.species[i];
        // References are checked against the list length alone, so an id has to equal its position
        // for both to mean the same element. Two species with the same id cannot both pass: with
        // id 0 at indices 0 and 1, the second is reported.
        if (s.id != i) out.push_back(fill("species `{}` carries id {} at index {}", s.formula, s.id, i));
    }
    for (std::size_t i = 0; i < graph.isotopes.size(); ++i) {
        const IsotopeSystem& s = graph.isotopes[i];
        if (s.id != i) out.push_back(fill("isotope `{}` carries id {} at index {}", s.notation, s.id, i));
    }

    // 3: reservoirs: pools' species, then compositions' isotopes, then owned parameters.
    for (const Reservoir& r : graph.reservoirs) {
        for (const Pool& p : r.pools) {
            if (dangling(p.species, n.species))
                out.push_back(fill("reservoir `{}` holds unknown species {}", r.name, p.species));
        }
        // A second pass over the pools, so that the species messages of a reservoir all come
        // before its isotope messages.
        for (const Pool& p : r.pools) {
            for (const Composition& c : p.compositions) {
                if (dangling(c.isotope, n.isotopes))
                    out.push_back(fill("reservoir `{}` carries unknown isotope {}", r.name, c.isotope));
            }
        }
        for (Index k : r.parameters) {
            if (dangling(k, n.parameters))
                out.push_back(fill("reservoir `{}` owns unknown parameter {}", r.name, k));
        }
    }

    // 4: processes.
    for (const Process& p : graph.processes) {
        // The role goes into the message as a word, as in "has unknown reactant 9".
        auto species_ref = [&](Index s, std::string_view role) {
            if (dangling(s, n.species))
                out.push_back(fill("process `{}` has unknown {} {}", p.name, role, s));
        };
        // A process has exactly one kind, so at most one branch runs. A kind not named here adds
        // no message of its own, but its reservoirs, fractionations and kinetics are still checked
        // below.
        if (const auto* t = std::get_if<ProcessTransfer>(&p.kind)) {
            species_ref(t->reactant, "reactant");
            species_ref(t->product, "product");
        } else if (const auto* m = std::get_if<ProcessMixing>(&p.kind)) {
            for (const MixingSource& s : m->sources) {
                if (dangling(s.reservoir, n.reservoirs))
                    out.push_back(fill("process `{}` mixes unknown reservoir {}", p.name, s.reservoir));
            }
            if (dangling(m->product, n.reservoirs))
                out.push_back(fill("process `{}` mixes into unknown reservoir {}", p.name, m->product));
        } else if (const auto* a = std::get_if<ProcessAdsorption>(&p.kind)) {
            species_ref(a->reactant, "reactant");
            species_ref(a->sorbent, "sorbent");
        } else if (const auto* u = std::get_if<ProcessUptake>(&p.kind)) {
            species_ref(u->reactant, "reactant");
            species_ref(u->sorbent, "sorbent");
        } else if (const auto* x = std::get_if<ProcessExchange>(&p.kind)) {
            species_ref(x->phase_a, "phase");
            species_ref(x->phase_b, "phase");
        }
        // An unset reservoir is allowed and skipped; only one that is set has to exist. The role
        // is a verb phrase that completes the sentence, as in "draws from unknown reservoir 4".
        auto reservoir_ref = [&](const std::optional<Index>& r, std::string_view role) {
            if (r && dangling(*r, n.reservoirs))
                out.push_back(fill("process `{}` {} unknown reservoir {}", p.name, role, *r));
        };
        reservoir_ref(p.location, "sits in");
        reservoir_ref(p.from, "draws from");
        reservoir_ref(p.into, "delivers into");
        for (const Fractionation& f : p.fractionations) {
            if (dangling(f.isotope, n.isotopes))
                out.push_back(fill("process `{}` fractionates unknown isotope {}", p.name, f.isotope));
            // Only a factor given as a law holds an expression to walk; other forms are passed
            // over.
            if (const auto* law = std::get_if<FactorLaw>(&f.factor))
                check_expr(law->law, [&] { return fill("law of `{}`", p.name); });
        }
        if (p.kinetics) {
            const auto prefix = [&] { return fill("rate of `{}`", p.name); };
            // The generic visitor needs every rate form to have a constant; one without it would
            // not compile. A Monod rate has a second expression, checked after the constant under
            // the same prefix.
            std::visit([&](const auto& rate) { check_expr(rate.constant, prefix); }, p.kinetics->rate);
            if (const auto* monod = std::get_if<RateMonod>(&p.kinetics->rate))
                check_expr(monod->half_saturation, prefix);
        }
    }

    // 5: parameter values.
    for (const Parameter& p : graph.parameters) {
        // A parameter without a value has no expression to check.
        if (p.value) check_expr(*p.value, [&] { return fill("parameter `{}`", p.name); });
    }

    // 6: samples sit at their id; their compositions' isotopes.
    for (std::size_t i = 0; i < graph.samples.size(); ++i) {
        const Sample& s = graph.samples[i];
        if (s.id != i) out.push_back(fill("sample `{}` carries id {} at index {}", s.name, s.id, i));
        for (const Composition& c : s.compositions) {
            if (dangling(c.isotope, n.isotopes))
                out.push_back(fill("sample `{}` carries unknown isotope {}", s.name, c.isotope));
        }
    }

    // 7: backend exports.
    for (const Backend& b : graph.backends) {
        for (const BackendExport& e : b.exports) {
            if (dangling(e.parameter, n.parameters))
                out.push_back(fill("backend `{}` exports `{}` into unknown parameter {}", b.name, e.column,
                                   e.parameter));
        }
    }

    // 8: identifications.
    for (const Identification& id : graph.identifications) {
        if (dangling(id.source, n.samples))
            out.push_back(fill("`{}` reads unknown source sample {}", id.name, id.source));
        if (dangling(id.product, n.samples))
            out.push_back(fill("`{}` reads unknown product sample {}", id.name, id.product));
        // Independent of the range checks: with two samples, source and product both 5 give three
        // messages, two for the unknown samples and this one.
        if (id.source == id.product) out.push_back(fill("`{}` compares a sample with itself", id.name));
    }

    // 9: the simulation.
    if (graph.simulation) {
        const Simulation& sim = *graph.simulation;
        for (Index r : sim.reservoirs) {
            if (dangling(r, n.reservoirs)) out.push_back(fill("model lists unknown reservoir {}", r));
        }
        for (Index p : sim.processes) {
            if (dangling(p, n.processes)) out.push_back(fill("model lists unknown process {}", p));
        }
        if (sim.stop) check_subject_refs(sim.stop->subject, "stop condition", graph, out);
    }

    // 10: outputs, with the label as prefix.
    for (const Output& o : graph.outputs) {
        // A view into the output's own label, valid because the graph is not changed during the
        // check.
        const std::string_view label = o.label;
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, VariableAmount>) {
                    // The indices are repacked as the matching subject, so that outputs and the
                    // stop condition share the same checks and wording.
                    check_subject_refs(SubjectAmount{v.reservoir, v.species}, label, graph, out);
                } else if constexpr (std::is_same_v<V, VariableComposition>) {
                    check_subject_refs(SubjectComposition{v.reservoir, v.isotope}, label, graph, out);
                } else if constexpr (std::is_same_v<V, VariablePoolComposition>) {
                    // Checked one by one because the isotope is reported before the species here,
                    // whereas check_subject_refs reports the species first.
                    check_reservoir(v.reservoir, label, n, out);
                    check_isotope(v.isotope, label, n, out);
                    check_species(v.species, label, n, out);
                } else if constexpr (std::is_same_v<V, VariableFractionRemaining>) {
                    check_subject_refs(SubjectFractionRemaining{v.reservoir, v.species}, label, graph, out);
                } else if constexpr (std::is_same_v<V, VariableFractionReacted>) {
                    check_subject_refs(SubjectFractionReacted{v.reservoir, v.species}, label, graph, out);
                } else if constexpr (std::is_same_v<V, VariableParameter>) {
                    // Variables of a kind not named in this chain pass without a check, and the
                    // compiler does not point them out, so a new kind that holds an index needs a
                    // branch here.
                    if (dangling(v.parameter, n.parameters))
                        out.push_back(fill("{} reads unknown parameter {}", label, v.parameter));
                }
            },
            o.variable);
    }
    return out;
}

}  // namespace zrl::ir
