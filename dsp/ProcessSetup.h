#pragma once

/** What every DSP part is prepared with: prepare (setup) is the one place a part
    allocates; setParameters (snapshot) takes a block's settings, reset() clears the audio
    state and keeps the settings. */
struct ProcessSetup
{
    float sampleRate = 48000.0f; // host rate, Hz
    int maximumBlockSize = 512;  // frames per block the host announced
    int numChannels = 2;
};
