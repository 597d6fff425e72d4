#pragma once

/** Every parameter ID, exactly as hosts and saved states store it. */
namespace ParameterIDs
{
inline constexpr const char* curve = "curve";
inline constexpr const char* cabIR = "cab_ir";
inline constexpr const char* drive = "drive";
inline constexpr const char* threshold = "threshold";
inline constexpr const char* enableCabSim = "enable cab sim";
inline constexpr const char* colourAmount = "colour amount";
inline constexpr const char* eqLow = "eqlow";
inline constexpr const char* eqMid = "eqmid";
inline constexpr const char* eqHigh = "eqhigh";
inline constexpr const char* cascadeStages = "cascade stages";
inline constexpr const char* tanhMode = "tanh mode";
inline constexpr const char* mix = "mix";
inline constexpr const char* outGain = "out gain";
inline constexpr const char* gate = "gate";
inline constexpr const char* postClipMode = "post-clip mode";
inline constexpr const char* oversampling = "oversampling enabled";
inline constexpr const char* wet = "wet";
inline constexpr const char* decay = "decay";
inline constexpr const char* damp = "damp";
inline constexpr const char* diffusion = "diffusion";
inline constexpr const char* size = "size";
inline constexpr const char* width = "width";
inline constexpr const char* modAmount = "modAmount";
inline constexpr const char* modRate = "modRate";

/** In the order the processor adds them, which is its parameter index order. */
inline constexpr const char* all[] = {
    curve, cabIR, drive, threshold, enableCabSim, colourAmount, eqLow, eqMid,
    eqHigh, cascadeStages, tanhMode, mix, outGain, gate, postClipMode, oversampling,
    wet, decay, damp, diffusion, size, width, modAmount, modRate
};

inline constexpr int count = 24;
} // namespace ParameterIDs
