#pragma once

#include "CabIRTables.h"
#include "ParameterSnapshot.h"

#include <array>
#include <type_traits>

/** How a parameter is offered to the host, and how its plain value becomes a snapshot
    field: a real number as it is, an integer or a choice truncated toward zero, a switch
    as "not 0". */
enum class ParameterKind
{
    real,
    integer,
    choice,
    toggle
};

/** Everything about one parameter. The layout the host sees, the per-block snapshot,
    the factory programs, the renderer's parameter list and the editor's attachments are
    all made from these rows. The default is the snapshot field's initial value. */
struct ParameterInfo
{
    const char* id = nullptr;   // as hosts and saved states store it
    const char* name = nullptr; // as hosts show it
    ParameterKind kind = ParameterKind::real;
    float start = 0.0f;
    float end = 1.0f;
    float step = 0.001f;        // switches have none
    float skew = 1.0f;
    int numChoices = 0;
    const char* (*choiceName) (int index) = nullptr;

    // exactly one of these is set, as the kind says
    float ParameterSnapshot::*realField = nullptr;
    int ParameterSnapshot::*wholeField = nullptr;
    bool ParameterSnapshot::*toggleField = nullptr;

    bool setByPrograms = true; // a factory program never switches the cabinet in or out

    /** The field's value in the snapshot, as a plain parameter value. */
    constexpr float valueIn (const ParameterSnapshot& s) const
    {
        if (realField != nullptr)
            return s.*realField;

        if (wholeField != nullptr)
            return (float) (s.*wholeField);

        return (s.*toggleField) ? 1.0f : 0.0f;
    }

    /** Stores a plain parameter value into the snapshot field. */
    constexpr void store (ParameterSnapshot& s, float plain) const
    {
        if (realField != nullptr)
            s.*realField = plain;
        else if (wholeField != nullptr)
            s.*wholeField = (int) plain;
        else
            s.*toggleField = plain != 0.0f;
    }

    constexpr float defaultValue() const { return valueIn (ParameterSnapshot {}); }
};

namespace ParameterRows
{
inline constexpr const char* curveNames[] = { "SoftTanh", "SoftAtan", "HighGain", "HigherGain", "Fold", "Fuzz" };
inline constexpr const char* postClipNames[] = { "None", "Soft", "Hard" };

constexpr ParameterInfo real (const char* id, const char* name, float start, float end, float step,
                              float ParameterSnapshot::*field)
{
    ParameterInfo p;
    p.id = id;
    p.name = name;
    p.start = start;
    p.end = end;
    p.step = step;
    p.realField = field;
    return p;
}

constexpr ParameterInfo integer (const char* id, const char* name, int start, int end,
                                 int ParameterSnapshot::*field)
{
    ParameterInfo p;
    p.id = id;
    p.name = name;
    p.kind = ParameterKind::integer;
    p.start = (float) start;
    p.end = (float) end;
    p.step = 1.0f;
    p.wholeField = field;
    return p;
}

constexpr ParameterInfo choice (const char* id, const char* name, int numChoices,
                                const char* (*choiceName) (int), int ParameterSnapshot::*field)
{
    ParameterInfo p = integer (id, name, 0, numChoices - 1, field);
    p.kind = ParameterKind::choice;
    p.numChoices = numChoices;
    p.choiceName = choiceName;
    return p;
}

constexpr ParameterInfo toggle (const char* id, const char* name, bool ParameterSnapshot::*field,
                                bool setByPrograms = true)
{
    ParameterInfo p;
    p.id = id;
    p.name = name;
    p.kind = ParameterKind::toggle;
    p.step = 1.0f;
    p.toggleField = field;
    p.setByPrograms = setByPrograms;
    return p;
}
} // namespace ParameterRows

/** Every parameter in the host's index order. IDs, ranges and this order never change
    once released: hosts and saved states rely on them. */
inline constexpr auto kParameters = [] {
    using namespace ParameterRows;
    using S = ParameterSnapshot;

    return std::to_array<ParameterInfo> ({
        choice ("curve", "Curve", 6, [] (int i) { return curveNames[i]; }, &S::curve),
        choice ("cab_ir", "Cab IR", 5, [] (int i) { return kCabIRPresets[i].name; }, &S::cabIR),
        real ("drive", "Drive", 0.0f, 1.0f, 0.001f, &S::drive),
        real ("threshold", "Fold Threshold", -60.0f, 0.0f, 0.001f, &S::threshold),
        toggle ("enable cab sim", "Enable Cab Sim", &S::enableCabSim, false),
        real ("colour amount", "Colour Amount", -1.0f, 1.0f, 0.001f, &S::colourAmount),
        real ("eqlow", "EQ Low", -1.0f, 1.0f, 0.001f, &S::eqLow),
        real ("eqmid", "EQ Mid", -1.0f, 1.0f, 0.001f, &S::eqMid),
        real ("eqhigh", "EQ High", -1.0f, 1.0f, 0.001f, &S::eqHigh),
        integer ("cascade stages", "Soft Cascade Stages", 1, 4, &S::cascadeStages),
        integer ("tanh mode", "Tanh Mode", 0, 3, &S::tanhMode),
        real ("mix", "Mix", 0.0f, 1.0f, 0.001f, &S::mix),
        real ("out gain", "Output Gain", 0.0f, 2.0f, 0.001f, &S::outGain),
        real ("gate", "Gate Threshold dB", -120.0f, -20.0f, 0.001f, &S::gate),
        choice ("post-clip mode", "Post-clip Mode", 3, [] (int i) { return postClipNames[i]; }, &S::postClipMode),
        toggle ("oversampling enabled", "Oversampling", &S::oversamplingEnabled),
        real ("wet", "Wet", 0.0f, 1.0f, 0.001f, &S::wet),
        real ("decay", "Decay", 0.1f, 20.0f, 0.01f, &S::decay),
        real ("damp", "Damping", 0.0f, 1.0f, 0.001f, &S::damp),
        real ("diffusion", "Diffusion", 0.0f, 1.0f, 0.001f, &S::diffusion),
        real ("size", "Size", 0.5f, 2.0f, 0.001f, &S::size),
        real ("width", "Stereo Width", 0.0f, 1.0f, 0.001f, &S::width),
        real ("modAmount", "Mod Amount", 0.0f, 0.01f, 0.00001f, &S::modAmount),
        real ("modRate", "Mod Rate", 0.01f, 2.0f, 0.001f, &S::modRate),
    });
}();

inline constexpr int kNumParameters = (int) kParameters.size();

/** The parameter whose value lands in the field. */
template <typename Value>
constexpr const ParameterInfo& parameterFor (Value ParameterSnapshot::*field)
{
    for (const auto& p : kParameters)
    {
        if constexpr (std::is_same_v<Value, float>)
        {
            if (p.realField == field)
                return p;
        }
        else if constexpr (std::is_same_v<Value, int>)
        {
            if (p.wholeField == field)
                return p;
        }
        else
        {
            if (p.toggleField == field)
                return p;
        }
    }

    throw "a snapshot field without a parameter"; // unreachable: fails the build in a constant expression
}
