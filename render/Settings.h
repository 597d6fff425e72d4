#pragma once

#include "CommandLine.h"
#include "PluginProcessor.h"

#include <utility>
#include <vector>

/** The command line's settings, checked and resolved against the processor: what every
    processor instance of a run is given before it is prepared. */
struct ProcessorSettings
{
    int program = -1;                                 // -1: none applied
    juce::MemoryBlock state;                          // empty: none loaded
    std::vector<std::pair<juce::String, float>> overrides; // (ID, plain value), in order
};

/** Checks the program, reads and checks the state file and every --set against a scratch
    processor. Throws a RenderError: usage for an unknown program or ID or a bad value,
    file for a state file that is missing, unreadable or not a state block. */
ProcessorSettings resolveSettings (const RenderOptions& options);

/** The program by number or by name (letter case ignored), or a usage error. */
int findProgram (juce::AudioProcessor& processor, const juce::String& numberOrName);

/** A plain value for the parameter from text: a number in its range (whole for a choice,
    an integer or a switch), a choice's name, or on/off/true/false for a switch. */
float parsePlainValue (juce::RangedAudioParameter& parameter, const juce::String& text);

/** Applies the settings to a fresh processor in the order program, state, overrides.
    Call before prepareToPlay: a program or a state applied first keeps prepareToPlay
    from resetting the instance to program 0 over the user's values. */
void applySettings (SarvokFXAudioProcessor& processor, const ProcessorSettings& settings);

juce::String programTable (juce::AudioProcessor& processor);
juce::String parameterTable (SarvokFXAudioProcessor& processor);
