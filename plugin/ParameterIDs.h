/*
 * Gives each parameter's string ID a name by looking up the parameter table entry for the matching
 * ParameterSnapshot member, and also offers every ID as one array in table order, with a count.
 * Each name is an inline constexpr variable, so its lookup is evaluated as a constant expression
 * at compile time. Code that needs one parameter uses the named ID; code that walks all parameters
 * uses the array.
 */
#pragma once

#include "ParameterTable.h"

/** Every parameter ID by name, read from the parameter table, for code that attaches to
    one particular parameter. */
namespace ParameterIDs
{
inline constexpr const char* curve = parameterFor (&ParameterSnapshot::curve).id;
inline constexpr const char* cabIR = parameterFor (&ParameterSnapshot::cabIR).id;
inline constexpr const char* drive = parameterFor (&ParameterSnapshot::drive).id;
inline constexpr const char* threshold = parameterFor (&ParameterSnapshot::threshold).id;
inline constexpr const char* enableCabSim = parameterFor (&ParameterSnapshot::enableCabSim).id;
inline constexpr const char* colourAmount = parameterFor (&ParameterSnapshot::colourAmount).id;
inline constexpr const char* eqLow = parameterFor (&ParameterSnapshot::eqLow).id;
inline constexpr const char* eqMid = parameterFor (&ParameterSnapshot::eqMid).id;
inline constexpr const char* eqHigh = parameterFor (&ParameterSnapshot::eqHigh).id;
inline constexpr const char* cascadeStages = parameterFor (&ParameterSnapshot::cascadeStages).id;
inline constexpr const char* tanhMode = parameterFor (&ParameterSnapshot::tanhMode).id;
inline constexpr const char* mix = parameterFor (&ParameterSnapshot::mix).id;
inline constexpr const char* outGain = parameterFor (&ParameterSnapshot::outGain).id;
inline constexpr const char* gate = parameterFor (&ParameterSnapshot::gate).id;
inline constexpr const char* postClipMode = parameterFor (&ParameterSnapshot::postClipMode).id;
// The name here is oversampling while the snapshot member is oversamplingEnabled; the member
// pointer, not this name, selects the table entry.
inline constexpr const char* oversampling = parameterFor (&ParameterSnapshot::oversamplingEnabled).id;
inline constexpr const char* wet = parameterFor (&ParameterSnapshot::wet).id;
inline constexpr const char* decay = parameterFor (&ParameterSnapshot::decay).id;
inline constexpr const char* damp = parameterFor (&ParameterSnapshot::damp).id;
inline constexpr const char* diffusion = parameterFor (&ParameterSnapshot::diffusion).id;
inline constexpr const char* size = parameterFor (&ParameterSnapshot::size).id;
inline constexpr const char* width = parameterFor (&ParameterSnapshot::width).id;
inline constexpr const char* modAmount = parameterFor (&ParameterSnapshot::modAmount).id;
inline constexpr const char* modRate = parameterFor (&ParameterSnapshot::modRate).id;

/** In the order the processor adds them, which is its parameter index order. */
inline constexpr auto all = [] {
    // Starts value-initialised to null pointers, then is filled in the table's own order, so index
    // i here is table entry i.
    std::array<const char*, kNumParameters> ids {};

    for (size_t i = 0; i < kParameters.size(); ++i)
        ids[i] = kParameters[i].id;

    return ids;
}();

// The same value as kNumParameters, so callers can size their own containers to match the array
// above.
inline constexpr int count = kNumParameters;
} // namespace ParameterIDs
