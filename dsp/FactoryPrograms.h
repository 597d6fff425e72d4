#pragma once

#include "ParameterSnapshot.h"

/** The ten factory programs as the values they give the parameters. Every program sets 23
    of the 24 parameters: "enable cab sim" is in none of them (a program never switches the
    cabinet in or out), so its field here is only the snapshot's default. */
inline constexpr int kNumFactoryPrograms = 10;

inline constexpr const char* kFactoryProgramNames[kNumFactoryPrograms] = {
    "Very Metal", "Deep Bone", "Digitalis", "Ungovernable", "Weylandist",
    "Shaitanist", "Blackhandist", "Ninety Five", "Clean Finger", "INIT"
};

// Fields in ParameterSnapshot's order:
//   drive, threshold, outGain, mix, gate, eqLow, eqMid, eqHigh, colourAmount,
//   curve, cabIR, postClipMode, cascadeStages, tanhMode, enableCabSim, oversamplingEnabled,
//   wet, decay, damp, diffusion, size, width, modAmount, modRate
inline constexpr ParameterSnapshot kFactoryPrograms[kNumFactoryPrograms] = {
    { 1.0f, -35.0f, 0.691f, 1.0f, -70.4f, -0.128f, -0.522f, -0.117f, -0.624f,
      2, 4, 1, 3, 0, true, true,
      0.0f, 2.0f, 0.5f, 0.7f, 1.5f, 1.0f, 0.002f, 0.3f },
    { 0.4f, -35.0f, 0.611f, 1.0f, -70.4f, -0.299f, -0.442f, 0.165f, -0.438f,
      5, 2, 1, 3, 2, true, true,
      0.0f, 2.0f, 0.5f, 0.7f, 1.5f, 1.0f, 0.002f, 0.3f },
    { 0.813f, -29.76f, 0.788f, 1.0f, -70.4f, -0.081f, 0.111f, 0.001f, -0.397f,
      4, 3, 1, 3, 1, true, true,
      0.0f, 2.0f, 0.5f, 0.7f, 1.5f, 1.0f, 0.002f, 0.3f },
    { 1.0f, -35.76f, 0.605f, 1.0f, -60.266f, -0.219f, -0.395f, 0.091f, -0.224f,
      3, 1, 1, 1, 1, true, true,
      0.0f, 0.99f, 0.5f, 0.7f, 1.5f, 1.0f, 0.002f, 0.3f },
    { 1.0f, -35.76f, 0.461f, 1.0f, -60.266f, -0.24f, -0.332f, 0.294f, 0.0f,
      2, 4, 1, 1, 3, true, true,
      0.126f, 3.25f, 0.321f, 0.897f, 1.731f, 0.964f, 0.00291f, 0.248f },
    // "modRate" 1.288 is inside the parameter's range but above the reverb's 1.0 limit.
    { 1.0f, -16.56f, 0.48f, 1.0f, -70.4f, -0.792f, 0.52f, 0.048f, -1.0f,
      4, 0, 2, 3, 1, true, false,
      0.049f, 8.33f, 0.142f, 1.0f, 2.0f, 0.994f, 0.00985f, 1.288f },
    { 1.0f, -35.76f, 0.355f, 1.0f, -64.266f, -0.874f, -0.406f, 0.047f, -0.563f,
      2, 2, 1, 4, 0, true, true,
      0.306f, 3.0f, 0.397f, 0.85f, 1.766f, 0.776f, 0.002f, 0.3f },
    { 0.576f, -28.0f, 0.692f, 1.0f, -60.0f, -0.379f, -0.23f, 0.166f, 0.229f,
      0, 1, 1, 3, 1, true, true,
      0.0f, 0.99f, 0.5f, 0.7f, 1.5f, 1.0f, 0.002f, 0.3f },
    { 0.312f, -35.0f, 1.0f, 1.0f, -60.0f, -0.251f, -0.166f, -0.149f, 0.235f,
      1, 0, 1, 1, 0, true, true,
      0.096f, 0.99f, 0.5f, 0.7f, 1.5f, 1.0f, 0.002f, 0.3f },
    { 0.0f, -28.0f, 1.0f, 1.0f, -60.0f, 0.0f, 0.0f, 0.0f, 0.0f,
      1, 0, 1, 4, 0, true, true,
      0.0f, 2.0f, 0.5f, 0.7f, 1.5f, 1.0f, 0.002f, 0.3f },
};
