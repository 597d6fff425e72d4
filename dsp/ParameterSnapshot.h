#pragma once

/** The 24 parameter values of one block, read once at its start and converted:
    choices and integers truncated toward zero, switches as "not 0". The processor
    fills it from the host's parameters; tests, the renderer and benchmarks can fill it
    directly. Defaults are the parameter defaults. */
struct ParameterSnapshot
{
    float drive = 1.0f;
    float threshold = -35.0f;
    float outGain = 0.691f;
    float mix = 1.0f;
    float gate = -70.4f;
    float eqLow = -0.128f;
    float eqMid = -0.522f;
    float eqHigh = -0.117f;
    float colourAmount = -0.624f;

    int curve = 2;
    int cabIR = 4;
    int postClipMode = 1;
    int cascadeStages = 3;
    int tanhMode = 0;

    bool enableCabSim = true;
    bool oversamplingEnabled = true;

    float wet = 0.0f;
    float decay = 3.0f;
    float damp = 0.5f;
    float diffusion = 0.7f;
    float size = 1.5f;
    float width = 1.0f;
    float modAmount = 0.002f;
    float modRate = 0.3f;
};

/** Every parameter at its default: the start values of the DSP settings come from here. */
inline constexpr ParameterSnapshot kParameterDefaults {};
