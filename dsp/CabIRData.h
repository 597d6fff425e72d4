#pragma once

/** One built-in cabinet response: its taps, their count (a power of two) and the
    linear gain applied to every convolution output. */
struct CabIRData
{
    const float* samples;
    int numTaps;
    float gain;
};

/** A selectable row of the cabinet menu; a null descriptor means no cabinet. */
struct CabIRPreset
{
    const char* name;
    const CabIRData* data;
};

/** The longest built-in response; convolvers are sized for it up front so that a
    change of response on the audio thread never allocates. */
constexpr int kCabIRMaxTaps = 128;
