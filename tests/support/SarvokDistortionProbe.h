#pragma once

#include "SarvokDistortion.h"

/** The one way a test reaches into SarvokDistortion's parts to drive them directly (to
    run a block frame by frame through the same parts, or to set up a state a block
    would take long to reach). Reading a part needs no probe: the distortion gives const
    views. */
struct SarvokDistortionProbe
{
    static NoiseGate& gate (SarvokDistortion& d) { return d.gate; }
    static DriveStage& drive (SarvokDistortion& d) { return d.drive; }
    static CabIR& cabinet (SarvokDistortion& d, int ch) { return d.cabs[(size_t) ch]; }
    static EQ3_XFade& eq (SarvokDistortion& d, int ch) { return d.eqs[(size_t) ch]; }
};
