#pragma once

#include <vector>

/** The built-in demo: a synthesised DI guitar phrase, mono, at any sample rate. In order:
    palm-muted low-E chugs (0 to 2.4 s), an open E major chord strummed down (from 2.6 s),
    a sustained E4 (from 5.0 s), then 2 s of nothing but a faint noise floor (from 7.6 s), so
    that the gate can be seen closing and a reverb ringing out. Plucked-string
    (Karplus-Strong) synthesis with a fixed seed: every run gives the same samples. Peaks
    at -6 dBFS, as a DI track recorded with headroom would. */
std::vector<float> makeDemoPhrase (double sampleRate);

/** Length of the demo phrase in seconds. */
constexpr double demoPhraseSeconds = 9.6;
