#pragma once

#include "Render.h"

#include <atomic>
#include <iosfwd>
#include <vector>

/** How many inputs to render at once: what was asked for, or one per core. */
int jobsToRun (const RenderOptions& options, size_t numInputs);

/** Renders every job, up to `parallel` at once, each through its own processor, so every
    file is what a one-at-a-time run writes. Summary lines go to `out` in input order as
    files finish (nothing with --quiet); a terminal gets one progress line for the whole
    batch. After a failure, the files before it in the list finish, those after it stop or
    never start, and the failure (the first in input order) is thrown once the summaries
    of every finished file are out. Setting stopRequested stops them all; that throws
    "interrupted". Nothing half-written is left either way. */
void renderBatch (const std::vector<RenderJob>& jobs, const RenderOptions& options, const ProcessorSettings& settings,
                  int parallel, const std::atomic<bool>& stopRequested, std::ostream& out);
