/*
 * Holds ten ready-made settings as a compile-time table, each pairing a display name with a full
 * ParameterSnapshot written as designated initializers. Any snapshot field an entry does not name
 * keeps ParameterSnapshot's own member default. The integer fields are choice or step indices from
 * the parameter table: curve 0 to 5, cabIR 0 to 4, postClipMode 0 to 2, cascadeStages 1 to 4 and
 * tanhMode 0 to 3. Every entry here stays inside those ranges.
 */
#pragma once

#include "ParameterSnapshot.h"

/** One factory program: its name and the values it gives the parameters. Every program
    sets 23 of the 24 parameters: "enable cab sim" is in none of them (a program never
    switches the cabinet in or out), so that field is only the snapshot's default. */
struct FactoryProgram
{
    // Points at a string literal, which has static storage, so the name stays valid for the whole
    // run and nothing owns or frees it.
    const char* name;
    // Designated initializers must name fields in the order ParameterSnapshot declares them. An
    // entry may skip a field, as all of them skip enableCabSim between tanhMode and
    // oversamplingEnabled, but listing fields out of order does not compile. A field added to the
    // snapshot is taken from its default in every program until an entry names it.
    ParameterSnapshot values;
};

// Fixes the array's length. More initializers than this fail to compile. Fewer would leave the
// trailing entries value-initialized, with a null name and a default snapshot, so this count and
// the list below must grow together.
inline constexpr int kNumFactoryPrograms = 10;

// Being inline constexpr, the table is one object shared by every translation unit and is fully
// built at compile time, with no run-time initialization order to depend on. Entries are looked up
// by position, so the last entry, "INIT", is index 9.
inline constexpr FactoryProgram kFactoryPrograms[kNumFactoryPrograms] = {
    { "Very Metal",
      { .drive = 1.0f, .threshold = -35.0f, .outGain = 0.691f, .mix = 1.0f, .gate = -70.4f, .eqLow = -0.128f, .eqMid = -0.522f, .eqHigh = -0.117f, .colourAmount = -0.624f,
        .curve = 2, .cabIR = 4, .postClipMode = 1, .cascadeStages = 3, .tanhMode = 0, .oversamplingEnabled = true,
        .wet = 0.0f, .decay = 2.0f, .damp = 0.5f, .diffusion = 0.7f, .size = 1.5f, .width = 1.0f, .modAmount = 0.002f, .modRate = 0.3f } },
    { "Deep Bone",
      { .drive = 0.4f, .threshold = -35.0f, .outGain = 0.611f, .mix = 1.0f, .gate = -70.4f, .eqLow = -0.299f, .eqMid = -0.442f, .eqHigh = 0.165f, .colourAmount = -0.438f,
        .curve = 5, .cabIR = 2, .postClipMode = 1, .cascadeStages = 3, .tanhMode = 2, .oversamplingEnabled = true,
        .wet = 0.0f, .decay = 2.0f, .damp = 0.5f, .diffusion = 0.7f, .size = 1.5f, .width = 1.0f, .modAmount = 0.002f, .modRate = 0.3f } },
    { "Digitalis",
      { .drive = 0.813f, .threshold = -29.76f, .outGain = 0.788f, .mix = 1.0f, .gate = -70.4f, .eqLow = -0.081f, .eqMid = 0.111f, .eqHigh = 0.001f, .colourAmount = -0.397f,
        .curve = 4, .cabIR = 3, .postClipMode = 1, .cascadeStages = 3, .tanhMode = 1, .oversamplingEnabled = true,
        .wet = 0.0f, .decay = 2.0f, .damp = 0.5f, .diffusion = 0.7f, .size = 1.5f, .width = 1.0f, .modAmount = 0.002f, .modRate = 0.3f } },
    { "Ungovernable",
      { .drive = 1.0f, .threshold = -35.76f, .outGain = 0.605f, .mix = 1.0f, .gate = -60.266f, .eqLow = -0.219f, .eqMid = -0.395f, .eqHigh = 0.091f, .colourAmount = -0.224f,
        .curve = 3, .cabIR = 1, .postClipMode = 1, .cascadeStages = 1, .tanhMode = 1, .oversamplingEnabled = true,
        .wet = 0.0f, .decay = 0.99f, .damp = 0.5f, .diffusion = 0.7f, .size = 1.5f, .width = 1.0f, .modAmount = 0.002f, .modRate = 0.3f } },
    { "Weylandist",
      { .drive = 1.0f, .threshold = -35.76f, .outGain = 0.461f, .mix = 1.0f, .gate = -60.266f, .eqLow = -0.24f, .eqMid = -0.332f, .eqHigh = 0.294f, .colourAmount = 0.0f,
        .curve = 2, .cabIR = 4, .postClipMode = 1, .cascadeStages = 1, .tanhMode = 3, .oversamplingEnabled = true,
        .wet = 0.126f, .decay = 3.25f, .damp = 0.321f, .diffusion = 0.897f, .size = 1.731f, .width = 0.964f, .modAmount = 0.00291f, .modRate = 0.248f } },
    // "modRate" 1.288 is inside the parameter's range but above the reverb's 1.0 limit.
    { "Shaitanist",
      { .drive = 1.0f, .threshold = -16.56f, .outGain = 0.48f, .mix = 1.0f, .gate = -70.4f, .eqLow = -0.792f, .eqMid = 0.52f, .eqHigh = 0.048f, .colourAmount = -1.0f,
        .curve = 4, .cabIR = 0, .postClipMode = 2, .cascadeStages = 3, .tanhMode = 1, .oversamplingEnabled = false,
        .wet = 0.049f, .decay = 8.33f, .damp = 0.142f, .diffusion = 1.0f, .size = 2.0f, .width = 0.994f, .modAmount = 0.00985f, .modRate = 1.288f } },
    { "Blackhandist",
      { .drive = 1.0f, .threshold = -35.76f, .outGain = 0.355f, .mix = 1.0f, .gate = -64.266f, .eqLow = -0.874f, .eqMid = -0.406f, .eqHigh = 0.047f, .colourAmount = -0.563f,
        .curve = 2, .cabIR = 2, .postClipMode = 1, .cascadeStages = 4, .tanhMode = 0, .oversamplingEnabled = true,
        .wet = 0.306f, .decay = 3.0f, .damp = 0.397f, .diffusion = 0.85f, .size = 1.766f, .width = 0.776f, .modAmount = 0.002f, .modRate = 0.3f } },
    { "Ninety Five",
      { .drive = 0.576f, .threshold = -28.0f, .outGain = 0.692f, .mix = 1.0f, .gate = -60.0f, .eqLow = -0.379f, .eqMid = -0.23f, .eqHigh = 0.166f, .colourAmount = 0.229f,
        .curve = 0, .cabIR = 1, .postClipMode = 1, .cascadeStages = 3, .tanhMode = 1, .oversamplingEnabled = true,
        .wet = 0.0f, .decay = 0.99f, .damp = 0.5f, .diffusion = 0.7f, .size = 1.5f, .width = 1.0f, .modAmount = 0.002f, .modRate = 0.3f } },
    { "Clean Finger",
      { .drive = 0.312f, .threshold = -35.0f, .outGain = 1.0f, .mix = 1.0f, .gate = -60.0f, .eqLow = -0.251f, .eqMid = -0.166f, .eqHigh = -0.149f, .colourAmount = 0.235f,
        .curve = 1, .cabIR = 0, .postClipMode = 1, .cascadeStages = 1, .tanhMode = 0, .oversamplingEnabled = true,
        .wet = 0.096f, .decay = 0.99f, .damp = 0.5f, .diffusion = 0.7f, .size = 1.5f, .width = 1.0f, .modAmount = 0.002f, .modRate = 0.3f } },
    { "INIT",
      { .drive = 0.0f, .threshold = -28.0f, .outGain = 1.0f, .mix = 1.0f, .gate = -60.0f, .eqLow = 0.0f, .eqMid = 0.0f, .eqHigh = 0.0f, .colourAmount = 0.0f,
        .curve = 1, .cabIR = 0, .postClipMode = 1, .cascadeStages = 4, .tanhMode = 0, .oversamplingEnabled = true,
        .wet = 0.0f, .decay = 2.0f, .damp = 0.5f, .diffusion = 0.7f, .size = 1.5f, .width = 1.0f, .modAmount = 0.002f, .modRate = 0.3f } },
};
