// The properties of every block that has any, in catalogue order.
#include <algorithm>
#include <string_view>

#include "zrl/sema/property_lists.h"

namespace zrl::sema::property_lists {
namespace {

using enum ValueKind;
using enum Shape;
using sv = std::string_view;

// Holds, as compile-time constants, the tables that say which statements a block accepts and what
// form each value takes. The word, quantity and modifier arrays stand first because the property
// records keep only spans over them, and their static storage keeps those spans valid for the
// whole program. property_lists.h declares each list extern with a fixed size, which gives the
// constexpr definition here external linkage and makes a differing size a compile error. Name
// resolution takes a record's shape and refers_to from here to decide which values it looks up as
// references.
constexpr sv kIsotopeModeWords[] = {"absolute", "relative"};
constexpr sv kProcessTypeWords[] = {"reduction", "oxidation",  "dissolution",    "precipitation",
                                    "mixing",    "adsorption", "exchange",       "evaporation",
                                    "diffusion", "uptake",     "ligand_exchange"};
constexpr sv kContextWords[] = {"pyrometallurgy", "hydrometallurgy", "natural", "biotic"};
// Shared by PROCESS, ADSORPTION, EXCHANGE and IDENTIFY, so a word added here is admitted in all
// four.
constexpr sv kRegimeWords[] = {"equilibrium", "kinetic"};
constexpr sv kRateWords[] = {"zero_order", "first_order", "second_order", "monod"};
constexpr sv kProgressWords[] = {"time", "extent"};
constexpr sv kFormatWords[] = {"qdrf", "csv", "json"};
constexpr sv kPhreeqcModeWords[] = {"oneshot", "series"};
constexpr sv kUncertaintyKindWords[] = {"standard", "expanded_k2"};
constexpr sv kIdentifyModeWords[] = {"single", "chain", "rayleigh", "hybrid"};
// The same eleven words as kProcessTypeWords in a different order. Nothing ties the two arrays
// together, so a new process type that should also be a candidate has to be entered in both.
constexpr sv kCandidateWords[] = {"reduction",  "oxidation",   "dissolution",    "precipitation",
                                  "adsorption", "evaporation", "exchange",       "diffusion",
                                  "mixing",     "uptake",      "ligand_exchange"};
constexpr sv kProductIsWords[] = {"product", "residue"};

// Two quantities for one statement: a single `concentration` line in UNITS sets the default unit
// of both.
constexpr sv kConcentrationQuantities[] = {"molality", "mass_concentration"};
// An array even for one quantity, because PropertySpec::quantities is a span and needs storage to
// point at.
constexpr sv kTimeQuantities[] = {"time"};
constexpr sv kTemperatureQuantities[] = {"temperature"};
constexpr sv kDeltaQuantities[] = {"delta"};
constexpr sv kVolumeQuantities[] = {"volume"};
constexpr sv kMassQuantities[] = {"mass"};
constexpr sv kPressureQuantities[] = {"pressure"};

constexpr ModifierSpec kRatioModifiers[] = {{"standard", Identifier, false}};
// The last field is ModifierSpec::required: a standard has to state its ratio, while its
// uncertainty may be left out.
constexpr ModifierSpec kStandardModifiers[] = {{"ratio", Ratio, true}, {"uncertainty", Number, false}};
constexpr ModifierSpec kExportModifiers[] = {{"to", Identifier, true}};

// A list is filled exactly when no record is left without a name.
template <size_t N>
constexpr bool filled(const std::array<PropertySpec, N>& list) {
    // Records missing from an initializer are value-initialized and so have an empty name: six
    // records in an array of seven leave the seventh nameless, none_of yields false and the
    // static_assert after the list stops the build. Surplus records are already a compile error.
    // Duplicate names and the order of records are not checked.
    return std::ranges::none_of(list, [](const PropertySpec& p) { return p.name.empty(); });
}

}  // namespace

// Designated initializers have to follow the member order of PropertySpec, and a member left out
// keeps its default: false, no value or an empty span. None of these properties is required, and
// `language` is only recommended.
constexpr std::array<PropertySpec, 7> META = {{
    {.name = "author", .value_kind = Text, .shape = PlainValue},
    {.name = "date", .value_kind = Date, .shape = PlainValue},
    {.name = "version", .value_kind = Version, .shape = PlainValue},
    {.name = "language", .value_kind = Version, .shape = PlainValue, .recommended = true},
    {.name = "description", .value_kind = String, .shape = PlainValue},
    {.name = "license", .value_kind = Text, .shape = PlainValue},
    {.name = "reference", .value_kind = Text, .shape = PlainValue},
}};
static_assert(filled(META));

// Required and repeatable together mean at least one file, with further statements allowed.
constexpr std::array<PropertySpec, 1> DATABASE = {{
    {.name = "file", .value_kind = Path, .shape = PlainValue, .required = true, .repeatable = true},
}};
static_assert(filled(DATABASE));

// The values are unit names, hence Identifier and no dimension, which belongs to numbers. Keys
// such as `temperature` recur in RESERVOIR and CONDITIONS as numbers; this causes no clash because
// a property is looked up within its own block's list.
constexpr std::array<PropertySpec, 7> UNITS = {{
    {.name = "concentration",
     .value_kind = Identifier,
     .shape = PlainValue,
     .quantities = kConcentrationQuantities},
    {.name = "time", .value_kind = Identifier, .shape = PlainValue, .quantities = kTimeQuantities},
    {.name = "temperature",
     .value_kind = Identifier,
     .shape = PlainValue,
     .quantities = kTemperatureQuantities},
    {.name = "delta", .value_kind = Identifier, .shape = PlainValue, .quantities = kDeltaQuantities},
    {.name = "volume", .value_kind = Identifier, .shape = PlainValue, .quantities = kVolumeQuantities},
    {.name = "mass", .value_kind = Identifier, .shape = PlainValue, .quantities = kMassQuantities},
    {.name = "pressure", .value_kind = Identifier, .shape = PlainValue, .quantities = kPressureQuantities},
}};
static_assert(filled(UNITS));

constexpr std::array<PropertySpec, 1> SPECIES = {{
    {.name = "species", .value_kind = Species, .shape = PlainValue, .required = true, .repeatable = true},
}};
static_assert(filled(SPECIES));

// The default word repeats an entry of kIsotopeModeWords as a separate literal, so renaming the
// word means changing both.
constexpr std::array<PropertySpec, 2> ISOTOPES = {{
    {.name = "mode",
     .value_kind = Enum,
     .shape = PlainValue,
     .words = kIsotopeModeWords,
     .default_word = "absolute"},
    {.name = "ratio",
     .value_kind = Ratio,
     .shape = PlainValue,
     .required = true,
     .repeatable = true,
     .modifiers = kRatioModifiers},
}};
static_assert(filled(ISOTOPES));

constexpr std::array<PropertySpec, 3> RESERVOIR = {{
    {.name = "volume", .value_kind = Number, .shape = PlainValue, .dimension = "volume"},
    {.name = "mass", .value_kind = Number, .shape = PlainValue, .dimension = "mass"},
    {.name = "temperature", .value_kind = Number, .shape = PlainValue, .dimension = "temperature"},
}};
static_assert(filled(RESERVOIR));

// Reference records have no value kind and are checked through refers_to instead. `product` refers
// to "any" since it can be a reservoir or another declared name; name resolution also accepts an
// undeclared neutral formula there, recognising it by the literals "PROCESS" and "product". In
// `source` the first value is the reservoir name that gets looked up. `extent` may name a
// parameter because parameter_properties.h lists this block and key as text, so a rename has to be
// made there too.
constexpr std::array<PropertySpec, 14> PROCESS = {{
    {.name = "type", .value_kind = Enum, .shape = PlainValue, .required = true, .words = kProcessTypeWords},
    {.name = "from", .shape = Reference, .refers_to = "Reservoir"},
    {.name = "into", .shape = Reference, .refers_to = "Reservoir"},
    {.name = "extent",
     .value_kind = Number,
     .shape = PlainValue,
     .min = 0.0,
     .max = 1.0,
     .dimension = "dimensionless"},
    {.name = "context", .value_kind = Enum, .shape = PlainValue, .words = kContextWords},
    {.name = "regime", .value_kind = Enum, .shape = PlainValue, .words = kRegimeWords},
    {.name = "reactant", .shape = Reference, .refers_to = "Species"},
    {.name = "product", .shape = Reference, .refers_to = "any"},
    {.name = "source",
     .value_kind = Number,
     .shape = NamedValue,
     .repeatable = true,
     .refers_to = "Reservoir"},
    {.name = "sorbent", .shape = Reference, .refers_to = "Species"},
    {.name = "phase_a", .shape = Reference, .refers_to = "Species"},
    {.name = "phase_b", .shape = Reference, .refers_to = "Species"},
    {.name = "location", .shape = Reference, .reservoir_dependent = true, .refers_to = "Reservoir"},
    {.name = "law", .shape = Reference, .refers_to = "Law"},
}};
static_assert(filled(PROCESS));

// The four properties with the group "mode" are alternatives to one another, tied only by that
// equal text, which has nothing to do with the `mode` keys of other blocks. `law` holds an
// assignment here, whereas in PROCESS it is a reference to a Law. `phase` is a number in delta
// units, not a species like phase_a. The label makes suggestions offer "law file" in place of
// law_file.
constexpr std::array<PropertySpec, 6> FRACTIONATION = {{
    {.name = "isotope", .value_kind = Ratio, .shape = PlainValue, .required = true},
    {.name = "alpha",
     .value_kind = Number,
     .shape = PlainValue,
     .dimension = "dimensionless",
     .exclusive_group = "mode"},
    {.name = "epsilon",
     .value_kind = Number,
     .shape = PlainValue,
     .dimension = "delta",
     .exclusive_group = "mode"},
    {.name = "law", .shape = LawAssignment, .exclusive_group = "mode"},
    {.name = "law_file",
     .value_kind = Path,
     .shape = PlainValue,
     .exclusive_group = "mode",
     .label = "law file"},
    {.name = "phase", .value_kind = Number, .shape = PlainValue, .dimension = "delta"},
}};
static_assert(filled(FRACTIONATION));

// `constant` and `half_saturation` may each name a parameter in place of the number, by their
// entries in parameter_properties.h.
constexpr std::array<PropertySpec, 3> KINETICS = {{
    {.name = "rate", .value_kind = Enum, .shape = PlainValue, .required = true, .words = kRateWords},
    {.name = "constant", .value_kind = Number, .shape = PlainValue, .dimension = "rate_constant"},
    {.name = "half_saturation", .value_kind = Number, .shape = PlainValue, .dimension = "molality"},
}};
static_assert(filled(KINETICS));

// For the two reference lists "all" is the value when the statement is absent; they have no word
// list, and each item written out is looked up as an entity of the given kind. `until` is a
// condition whose left side may be a quantity of an entity, a form that name resolution reports in
// other expressions.
constexpr std::array<PropertySpec, 5> MODEL = {{
    {.name = "reservoirs", .shape = ValueList, .refers_to = "Reservoir", .default_word = "all"},
    {.name = "processes", .shape = ValueList, .refers_to = "Process", .default_word = "all"},
    {.name = "step", .value_kind = Number, .shape = PlainValue, .dimension = "time"},
    {.name = "progress",
     .value_kind = Enum,
     .shape = PlainValue,
     .words = kProgressWords,
     .default_word = "time"},
    {.name = "until", .shape = Threshold},
}};
static_assert(filled(MODEL));

// "any" accepts a declared name of any kind, but the allowance for formulas does not extend to
// this block: an identifier such as H2O that nothing declares is reported here, while PROCESS
// accepts it as a product.
constexpr std::array<PropertySpec, 2> OUTPUT = {{
    {.name = "variable", .shape = Reference, .required = true, .repeatable = true, .refers_to = "any"},
    {.name = "every", .value_kind = Number, .shape = PlainValue, .dimension = "time"},
}};
static_assert(filled(OUTPUT));

constexpr std::array<PropertySpec, 2> EXPORT = {{
    {.name = "format", .value_kind = Enum, .shape = PlainValue, .required = true, .words = kFormatWords},
    {.name = "file", .value_kind = Path, .shape = PlainValue, .required = true},
}};
static_assert(filled(EXPORT));

// A named value without refers_to: the statement's name is not looked up, so it need not be
// declared anywhere.
constexpr std::array<PropertySpec, 1> STANDARD = {{
    {.name = "standard",
     .value_kind = Number,
     .shape = NamedValue,
     .repeatable = true,
     .modifiers = kStandardModifiers},
}};
static_assert(filled(STANDARD));

constexpr std::array<PropertySpec, 5> CONDITIONS = {{
    {.name = "temperature", .value_kind = Number, .shape = PlainValue, .dimension = "temperature"},
    {.name = "pressure", .value_kind = Number, .shape = PlainValue, .dimension = "pressure"},
    {.name = "pH", .value_kind = Number, .shape = PlainValue, .dimension = "dimensionless"},
    {.name = "Eh", .value_kind = Number, .shape = PlainValue, .dimension = "potential"},
    {.name = "ionic_strength", .value_kind = Number, .shape = PlainValue, .dimension = "molality"},
}};
static_assert(filled(CONDITIONS));

// Name resolution finds the values a backend exports by comparing the key with the literal
// "export", so renaming that property here alone would leave those names undeclared.
constexpr std::array<PropertySpec, 4> PHREEQC = {{
    {.name = "input_file", .value_kind = Path, .shape = PlainValue, .required = true, .label = "input file"},
    {.name = "database", .value_kind = Path, .shape = PlainValue},
    {.name = "mode",
     .value_kind = Enum,
     .shape = PlainValue,
     .words = kPhreeqcModeWords,
     .default_word = "oneshot"},
    {.name = "export",
     .value_kind = String,
     .shape = PlainValue,
     .repeatable = true,
     .modifiers = kExportModifiers},
}};
static_assert(filled(PHREEQC));

// `product` has to be a species here, narrower than the "any" of PROCESS.
constexpr std::array<PropertySpec, 7> RAYLEIGH = {{
    {.name = "reservoir", .shape = Reference, .required = true, .refers_to = "Reservoir"},
    {.name = "isotope", .value_kind = Ratio, .shape = PlainValue, .required = true},
    {.name = "reactant", .shape = Reference, .required = true, .refers_to = "Species"},
    {.name = "product", .shape = Reference, .required = true, .refers_to = "Species"},
    {.name = "alpha",
     .value_kind = Number,
     .shape = PlainValue,
     .dimension = "dimensionless",
     .exclusive_group = "mode"},
    {.name = "epsilon",
     .value_kind = Number,
     .shape = PlainValue,
     .dimension = "delta",
     .exclusive_group = "mode"},
    {.name = "extent",
     .value_kind = Number,
     .shape = PlainValue,
     .min = 0.0,
     .max = 1.0,
     .dimension = "dimensionless"},
}};
static_assert(filled(RAYLEIGH));

constexpr std::array<PropertySpec, 7> ADSORPTION = {{
    {.name = "sorbent", .shape = Reference, .required = true, .refers_to = "Species"},
    {.name = "reactant", .shape = Reference, .required = true, .refers_to = "Species"},
    {.name = "isotope", .value_kind = Ratio, .shape = PlainValue, .required = true},
    {.name = "alpha",
     .value_kind = Number,
     .shape = PlainValue,
     .dimension = "dimensionless",
     .exclusive_group = "mode"},
    {.name = "epsilon",
     .value_kind = Number,
     .shape = PlainValue,
     .dimension = "delta",
     .exclusive_group = "mode"},
    {.name = "extent",
     .value_kind = Number,
     .shape = PlainValue,
     .min = 0.0,
     .max = 1.0,
     .dimension = "dimensionless"},
    {.name = "regime", .value_kind = Enum, .shape = PlainValue, .words = kRegimeWords},
}};
static_assert(filled(ADSORPTION));

// Here alpha is a text with no dimension.
constexpr std::array<PropertySpec, 7> EXCHANGE = {{
    {.name = "phase_a", .shape = Reference, .required = true, .refers_to = "Species"},
    {.name = "phase_b", .shape = Reference, .required = true, .refers_to = "Species"},
    {.name = "isotope", .value_kind = Ratio, .shape = PlainValue, .required = true},
    {.name = "alpha", .value_kind = Text, .shape = PlainValue, .exclusive_group = "mode"},
    {.name = "epsilon",
     .value_kind = Number,
     .shape = PlainValue,
     .dimension = "delta",
     .exclusive_group = "mode"},
    {.name = "extent",
     .value_kind = Number,
     .shape = PlainValue,
     .min = 0.0,
     .max = 1.0,
     .dimension = "dimensionless"},
    {.name = "regime", .value_kind = Enum, .shape = PlainValue, .words = kRegimeWords},
}};
static_assert(filled(EXCHANGE));

// `series` is a list of numbers, so it has a value kind and no refers_to, unlike the reference
// lists of MODEL. The default of `uncertainty_kind` is the second word of its list: position in a
// word list does not decide the default.
constexpr std::array<PropertySpec, 7> SAMPLE = {{
    {.name = "element", .value_kind = Identifier, .shape = PlainValue, .required = true},
    {.name = "uncertainty", .value_kind = Number, .shape = PlainValue, .dimension = "delta"},
    {.name = "uncertainty_kind",
     .value_kind = Enum,
     .shape = PlainValue,
     .words = kUncertaintyKindWords,
     .default_word = "expanded_k2"},
    {.name = "dispersion", .value_kind = Number, .shape = PlainValue, .dimension = "delta"},
    {.name = "material", .value_kind = Text, .shape = PlainValue},
    {.name = "note", .value_kind = String, .shape = PlainValue},
    {.name = "series", .value_kind = Number, .shape = ValueList},
}};
static_assert(filled(SAMPLE));

// `source` and `product` name samples, so an undeclared formula is not accepted for either. Unlike
// the `extent` of PROCESS or RAYLEIGH, this one is absent from parameter_properties.h and has to
// be written as a number. `coverage` has a lower bound only.
constexpr std::array<PropertySpec, 12> IDENTIFY = {{
    {.name = "source", .shape = Reference, .required = true, .refers_to = "Sample"},
    {.name = "product", .shape = Reference, .required = true, .refers_to = "Sample"},
    {.name = "mode", .value_kind = Enum, .shape = PlainValue, .required = true, .words = kIdentifyModeWords},
    {.name = "candidates",
     .value_kind = Enum,
     .shape = ValueList,
     .words = kCandidateWords,
     .default_word = "all"},
    {.name = "context", .value_kind = Enum, .shape = PlainValue, .words = kContextWords},
    {.name = "regime", .value_kind = Enum, .shape = PlainValue, .words = kRegimeWords},
    {.name = "product_is",
     .value_kind = Enum,
     .shape = PlainValue,
     .words = kProductIsWords,
     .default_word = "product"},
    {.name = "max_chain", .value_kind = Number, .shape = PlainValue, .dimension = "dimensionless"},
    {.name = "tolerance", .value_kind = Number, .shape = PlainValue, .dimension = "delta"},
    {.name = "coverage", .value_kind = Number, .shape = PlainValue, .min = 0.0, .dimension = "dimensionless"},
    {.name = "top", .value_kind = Number, .shape = PlainValue, .dimension = "dimensionless"},
    {.name = "extent",
     .value_kind = Number,
     .shape = PlainValue,
     .min = 0.0,
     .max = 1.0,
     .dimension = "dimensionless"},
}};
static_assert(filled(IDENTIFY));

}  // namespace zrl::sema::property_lists
