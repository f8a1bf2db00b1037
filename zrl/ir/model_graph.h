// The lowered model: the one data structure that passes from the compiler to the engine.
// Records refer to one another by 32-bit indices into the graph's tables, never by name.
// Member order is the order of the members in the model file.
//
// Tagged variant types are std::variant aliases whose alternatives stand in declared order,
// so `index()` is the variant's position in its name list (variant_names.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zrl/ir/expr.h"

namespace zrl::ir {

using Index = std::uint32_t;

// Version of the model-file format that the lowering writes into `Provenance::ir_version`.
inline constexpr const char* ir_format_version = "1.4";

// ---------------------------------------------------------------------------------------------
// Document

struct Meta {
    // Each of the eight members may be absent, and the reader marks all of them as defaulted. An
    // absent member compares unequal to a present one, whatever text the latter holds.
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> date;
    std::optional<std::string> version;
    std::optional<std::string> language;
    std::optional<std::string> description;
    std::optional<std::string> license;
    std::optional<std::string> reference;
    friend bool operator==(const Meta&, const Meta&) = default;
};

// Names a database by path; `path` is the one member the reader marks as required. `resolved` is
// read as defaulted and `sha256` as optional, so code using either must test it first.
struct DatabaseRef {
    std::string path;
    std::optional<std::string> resolved;  // omitted from the file when absent
    std::optional<std::string> sha256;
    friend bool operator==(const DatabaseRef&, const DatabaseRef&) = default;
};

struct Provenance {
    std::optional<std::string> source_path;
    std::optional<std::string> source_sha256;
    std::vector<DatabaseRef> databases;
    std::optional<std::string> generator;
    std::string ir_version;
    friend bool operator==(const Provenance&, const Provenance&) = default;
};

// Absent differs from zero here: an optional holding 0.0 is a given value. Test `has_value()` and
// not the number, or a condition set to 0 is taken for one that was left out.
struct Conditions {
    std::optional<double> temperature_k;
    std::optional<double> pressure_bar;
    std::optional<double> ph;
    std::optional<double> eh_mv;
    std::optional<double> ionic_strength;
    // Compares member by member, with doubles compared exactly and without tolerance. A NaN
    // differs from itself, so a record holding one is unequal even to its own copy; this carries
    // up to the equality of the whole graph.
    friend bool operator==(const Conditions&, const Conditions&) = default;
};

// ---------------------------------------------------------------------------------------------
// Chemistry

struct Parameter {
    Index id = 0;
    std::string name;
    std::optional<std::string> owner;
    // An expression and not a plain number, so it may refer to other parameters by index, or to
    // temperature and time. The reader treats it as optional, so a parameter can stand in the
    // table without a value.
    std::optional<Expr> value;
    friend bool operator==(const Parameter&, const Parameter&) = default;
};

struct Species {
    Index id = 0;
    std::string formula;
    std::optional<std::string> element;
    friend bool operator==(const Species&, const Species&) = default;
};

struct Standard {
    std::string name;
    double ratio = 0.0;
    std::optional<double> uncertainty;
    friend bool operator==(const Standard&, const Standard&) = default;
};

// Compositions and fractionations refer to an entry of this kind through their `isotope` index.
// `standard` is optional in the file, while `relative` must be given there despite its default
// here.
struct IsotopeSystem {
    Index id = 0;
    std::string notation;
    std::string element;
    std::uint16_t heavy_mass = 0;
    std::uint16_t light_mass = 0;
    std::optional<Standard> standard;
    bool relative = false;
    friend bool operator==(const IsotopeSystem&, const IsotopeSystem&) = default;
};

// ---------------------------------------------------------------------------------------------
// Reservoirs

// Extent, internally tagged: volume, mass.
struct ExtentVolume {
    double litres = 0.0;
    friend bool operator==(const ExtentVolume&, const ExtentVolume&) = default;
};
// Alternative 1 of `Extent`. A default-made `Extent` holds alternative 0, a volume of 0 litres, so
// having no extent at all has to be expressed by the optional around it, as in
// `Reservoir::extent`.
struct ExtentMass {
    double kilograms = 0.0;
    friend bool operator==(const ExtentMass&, const ExtentMass&) = default;
};
using Extent = std::variant<ExtentVolume, ExtentMass>;

// Amount, adjacently tagged: one number in the base unit of its quantity.
enum class AmountKind : std::uint8_t { molality, mass_concentration };
// A record with a kind instead of a variant, since both kinds carry a single double. The reader
// picks `kind` from the position of the tag, so the order of `AmountKind` and of the reader's
// table for it must agree.
struct Amount {
    AmountKind kind = AmountKind::molality;
    double value = 0.0;
    friend bool operator==(const Amount&, const Amount&) = default;
};

// Shared by pools and samples: a ratio together with the index of the isotope system it belongs
// to.
struct Composition {
    Index isotope = 0;
    double ratio = 0.0;
    friend bool operator==(const Composition&, const Composition&) = default;
};

struct Pool {
    Index species = 0;
    Amount amount;
    std::vector<Composition> compositions;
    friend bool operator==(const Pool&, const Pool&) = default;
};

// Owns its pools by value but refers to its parameters by index. Copying a reservoir therefore
// copies the pools, while the copied parameter indices still mean entries of the same graph's
// table.
struct Reservoir {
    Index id = 0;
    std::string name;
    std::optional<Extent> extent;
    std::optional<double> temperature_k;
    std::vector<Pool> pools;
    std::vector<Index> parameters;
    friend bool operator==(const Reservoir&, const Reservoir&) = default;
};

// ---------------------------------------------------------------------------------------------
// Processes

enum class TransferMode : std::uint8_t {
    // The reader finds a name's position in the matching name list and casts it to the
    // enumeration. A new enumerator must therefore take the same place here and in that list; the
    // same holds for the other enumerations read by name.
    reduction,
    oxidation,
    dissolution,
    precipitation,
    evaporation,
    diffusion,
    ligand_exchange
};
enum class ProcessContext : std::uint8_t { pyrometallurgy, hydrometallurgy, natural, biotic };
enum class Regime : std::uint8_t { equilibrium, kinetic };

struct MixingSource {
    Index reservoir = 0;
    double fraction = 0.0;
    friend bool operator==(const MixingSource&, const MixingSource&) = default;
};

// ProcessKind, internally tagged: transfer, mixing, adsorption, uptake, exchange.
struct ProcessTransfer {
    Index reactant = 0;  // species
    Index product = 0;   // species
    TransferMode mode = TransferMode::reduction;
    friend bool operator==(const ProcessTransfer&, const ProcessTransfer&) = default;
};
// `product` is a reservoir index here but a species index in `ProcessTransfer`. Both have type
// `Index`, so the compiler does not notice when one is used for the other.
struct ProcessMixing {
    std::vector<MixingSource> sources;
    Index product = 0;  // reservoir receiving the mixture
    friend bool operator==(const ProcessMixing&, const ProcessMixing&) = default;
};
struct ProcessAdsorption {
    Index reactant = 0;  // species
    Index sorbent = 0;   // species
    friend bool operator==(const ProcessAdsorption&, const ProcessAdsorption&) = default;
};
// Has the same layout as `ProcessAdsorption` but is a type of its own, so the alternative held by
// the variant is what tells the two apart.
struct ProcessUptake {
    Index reactant = 0;  // species
    Index sorbent = 0;   // species
    friend bool operator==(const ProcessUptake&, const ProcessUptake&) = default;
};
struct ProcessExchange {
    Index phase_a = 0;  // species
    Index phase_b = 0;  // species
    friend bool operator==(const ProcessExchange&, const ProcessExchange&) = default;
};
using ProcessKind =
    std::variant<ProcessTransfer, ProcessMixing, ProcessAdsorption, ProcessUptake, ProcessExchange>;

// FractionationFactor, adjacently tagged: constant, law, table.
struct FactorConstant {
    // 1.0 is the neutral value for a ratio of ratios. A default-made `FractionationFactor` holds
    // this alternative, so an unset factor looks like a constant of 1.
    double alpha = 1.0;
    friend bool operator==(const FactorConstant&, const FactorConstant&) = default;
};
struct FactorLaw {
    Expr law;
    friend bool operator==(const FactorLaw&, const FactorLaw&) = default;
};
// Holds the path alone; reading the model file does not bring the table's contents into the graph.
struct FactorTable {
    std::string path;
    friend bool operator==(const FactorTable&, const FactorTable&) = default;
};
using FractionationFactor = std::variant<FactorConstant, FactorLaw, FactorTable>;

struct Fractionation {
    Index isotope = 0;
    FractionationFactor factor;
    std::optional<double> phase_permil;
    friend bool operator==(const Fractionation&, const Fractionation&) = default;
};

// RateLaw, internally tagged: zero_order, first_order, second_order, monod.
struct RateZeroOrder {
    // An `Expr`, so the constant can depend on parameters, temperature or time and has to be
    // evaluated before use. The three simple orders share this layout and differ only in their
    // type.
    Expr constant;
    friend bool operator==(const RateZeroOrder&, const RateZeroOrder&) = default;
};
struct RateFirstOrder {
    Expr constant;
    friend bool operator==(const RateFirstOrder&, const RateFirstOrder&) = default;
};
struct RateSecondOrder {
    Expr constant;
    friend bool operator==(const RateSecondOrder&, const RateSecondOrder&) = default;
};
struct RateMonod {
    Expr constant;
    Expr half_saturation;
    friend bool operator==(const RateMonod&, const RateMonod&) = default;
};
using RateLaw = std::variant<RateZeroOrder, RateFirstOrder, RateSecondOrder, RateMonod>;

// Wraps the rate law so that the file has an object with the member `rate`, inside which the law
// carries its own `kind`.
struct Kinetics {
    RateLaw rate;
    friend bool operator==(const Kinetics&, const Kinetics&) = default;
};

struct Process {
    Index id = 0;
    std::string name;
    ProcessKind kind;
    // Index 0 is a valid reservoir, so a missing one is shown by an empty optional and not by a
    // special number. The same holds for `from` and `into`.
    std::optional<Index> location;  // reservoir
    std::optional<Index> from;      // reservoir
    std::optional<Index> into;      // reservoir
    std::optional<Expr> extent;
    std::optional<ProcessContext> context;
    std::optional<Regime> regime;
    std::vector<Fractionation> fractionations;
    std::optional<Kinetics> kinetics;
    std::vector<Index> parameters;
    bool open_system = false;
    friend bool operator==(const Process&, const Process&) = default;
};

// ---------------------------------------------------------------------------------------------
// Samples and identifications

enum class UncertaintyKind : std::uint8_t { standard, expanded_k2 };

// Referred to by index from `Identification::source` and `Identification::product`.
// `uncertainty_kind` and `dispersion_permil` are read as defaulted members because the file omits
// them when absent.
struct Sample {
    Index id = 0;
    std::string name;
    std::string element;
    std::vector<Composition> compositions;
    std::vector<double> series;
    std::optional<double> uncertainty_permil;
    std::optional<UncertaintyKind> uncertainty_kind;  // omitted when absent
    std::optional<double> dispersion_permil;          // omitted when absent
    std::optional<std::string> material;
    std::optional<std::string> note;
    friend bool operator==(const Sample&, const Sample&) = default;
};

enum class IdentificationMode : std::uint8_t { single, chain, rayleigh, hybrid };
enum class ProductIs : std::uint8_t { product, residue };

// `source` and `product` index the samples, not the species. `context` and `regime` are free text
// here, unlike the enumerations of the same names in `Process`, so the reader accepts any string
// for them.
struct Identification {
    std::string name;
    Index source = 0;   // sample
    Index product = 0;  // sample
    IdentificationMode mode = IdentificationMode::single;
    std::vector<std::string> candidates;
    std::optional<std::string> context;
    std::optional<std::string> regime;
    // The reader marks this member as defaulted, so a file without it yields `ProductIs::product`.
    ProductIs product_is = ProductIs::product;
    std::optional<std::uint32_t> max_chain;
    std::optional<double> tolerance_permil;
    std::optional<double> coverage;  // omitted when absent
    std::optional<std::uint32_t> top;
    std::optional<double> extent;
    friend bool operator==(const Identification&, const Identification&) = default;
};

// ---------------------------------------------------------------------------------------------
// Backends and exports

enum class BackendKind : std::uint8_t { phreeqc };
enum class BackendMode : std::uint8_t { oneshot, series };

// Ties a named column to an entry of the graph's parameter table.
struct BackendExport {
    std::string column;
    Index parameter = 0;
    friend bool operator==(const BackendExport&, const BackendExport&) = default;
};

struct Backend {
    std::string name;
    BackendKind kind = BackendKind::phreeqc;
    std::string input_path;
    std::optional<std::string> database;
    BackendMode mode = BackendMode::oneshot;
    std::vector<BackendExport> exports;
    friend bool operator==(const Backend&, const Backend&) = default;
};

enum class ExportFormat : std::uint8_t { qdrf, csv, json };

struct Export {
    ExportFormat format = ExportFormat::qdrf;
    std::string path;
    friend bool operator==(const Export&, const Export&) = default;
};

// ---------------------------------------------------------------------------------------------
// Simulation and outputs

enum class Progress : std::uint8_t { time, extent };
enum class Comparison : std::uint8_t { less, less_equal, greater, greater_equal, equal, not_equal };

// Subject, internally tagged: time, amount, composition, pool_composition,
// fraction_remaining, fraction_reacted.
struct SubjectTime {
    // Carries no data, so two values of this type are always equal; that the alternative is held
    // is the whole information.
    friend bool operator==(const SubjectTime&, const SubjectTime&) = default;
};
struct SubjectAmount {
    Index reservoir = 0;
    Index species = 0;
    friend bool operator==(const SubjectAmount&, const SubjectAmount&) = default;
};
struct SubjectComposition {
    Index reservoir = 0;
    Index isotope = 0;
    friend bool operator==(const SubjectComposition&, const SubjectComposition&) = default;
};
// Adds a species to the two indices of `SubjectComposition`, and so points at one pool in the
// reservoir and not at the reservoir as a whole.
struct SubjectPoolComposition {
    Index reservoir = 0;
    Index species = 0;
    Index isotope = 0;
    friend bool operator==(const SubjectPoolComposition&, const SubjectPoolComposition&) = default;
};
struct SubjectFractionRemaining {
    Index reservoir = 0;
    Index species = 0;
    friend bool operator==(const SubjectFractionRemaining&, const SubjectFractionRemaining&) = default;
};
struct SubjectFractionReacted {
    Index reservoir = 0;
    Index species = 0;
    friend bool operator==(const SubjectFractionReacted&, const SubjectFractionReacted&) = default;
};
using Subject = std::variant<SubjectTime, SubjectAmount, SubjectComposition, SubjectPoolComposition,
                             SubjectFractionRemaining, SubjectFractionReacted>;

// A default-made condition reads as time less than 0.0, because the variant starts at its first
// alternative. The reader requires all three members.
struct StopCondition {
    Subject subject;
    Comparison comparison = Comparison::less;
    double value = 0.0;
    friend bool operator==(const StopCondition&, const StopCondition&) = default;
};

// `reservoirs` and `processes` are lists of indices into the graph's tables, so a simulation can
// name a part of the model without copying its records.
struct Simulation {
    std::string name;
    std::vector<Index> reservoirs;
    std::vector<Index> processes;
    std::optional<double> step_seconds;
    Progress progress = Progress::time;
    std::optional<StopCondition> stop;
    friend bool operator==(const Simulation&, const Simulation&) = default;
};

// Variable, adjacently tagged: the six kinds of Subject (their members under "of"), then
// parameter.
struct VariableTime {
    friend bool operator==(const VariableTime&, const VariableTime&) = default;
};
// Same members as `SubjectAmount`, but a separate type because the file layout differs. A subject
// is `{"kind":"amount","reservoir":0,"species":1}`, a variable is
// `{"kind":"amount","of":{"reservoir":0,"species":1}}`.
struct VariableAmount {
    Index reservoir = 0;
    Index species = 0;
    friend bool operator==(const VariableAmount&, const VariableAmount&) = default;
};
struct VariableComposition {
    Index reservoir = 0;
    Index isotope = 0;
    friend bool operator==(const VariableComposition&, const VariableComposition&) = default;
};
struct VariablePoolComposition {
    Index reservoir = 0;
    Index species = 0;
    Index isotope = 0;
    friend bool operator==(const VariablePoolComposition&, const VariablePoolComposition&) = default;
};
struct VariableFractionRemaining {
    Index reservoir = 0;
    Index species = 0;
    friend bool operator==(const VariableFractionRemaining&, const VariableFractionRemaining&) = default;
};
struct VariableFractionReacted {
    Index reservoir = 0;
    Index species = 0;
    friend bool operator==(const VariableFractionReacted&, const VariableFractionReacted&) = default;
};
// The alternative that `Subject` lacks. Its data is a bare number and not an object:
// `{"kind":"parameter","of":3}` gives index 3.
struct VariableParameter {
    Index parameter = 0;
    friend bool operator==(const VariableParameter&, const VariableParameter&) = default;
};
using Variable = std::variant<VariableTime, VariableAmount, VariableComposition, VariablePoolComposition,
                              VariableFractionRemaining, VariableFractionReacted, VariableParameter>;

struct Output {
    Variable variable;
    std::string label;
    friend bool operator==(const Output&, const Output&) = default;
};

// ---------------------------------------------------------------------------------------------
// Root

struct ModelGraph {
    // Every member is read as defaulted, so the file may leave out any of them and the value made
    // here stays.
    Meta meta;
    Provenance provenance;
    Conditions conditions;
    // Other records point into these tables by position. Inserting or removing an entry in the
    // middle shifts the meaning of every later index, so such a change must also rewrite the
    // indices that refer to the table.
    std::vector<Parameter> parameters;
    std::vector<Species> species;
    std::vector<IsotopeSystem> isotopes;
    std::vector<Reservoir> reservoirs;
    std::vector<Process> processes;
    std::vector<Sample> samples;
    std::vector<Identification> identifications;
    std::vector<std::string> requires_;  // `requires` in the file; a keyword in C++
    std::vector<Backend> backends;
    std::optional<Simulation> simulation;
    std::vector<Output> outputs;
    std::optional<double> sampling_seconds;
    std::vector<Export> exports;
    friend bool operator==(const ModelGraph&, const ModelGraph&) = default;
};

}  // namespace zrl::ir
