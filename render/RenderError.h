#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

/** Exit codes of sarvokfx-render. */
namespace ExitCode
{
constexpr int ok = 0;
constexpr int failed = 1;   // a file could not be read or written, or the render stopped
constexpr int badUsage = 2; // the command line asked for something that does not exist or fit
} // namespace ExitCode

/** The one kind of error the renderer reports: a one-line message and the exit code that
    goes with it. Thrown anywhere before or during a render and caught in main(). */
struct RenderError : std::runtime_error
{
    RenderError (int code, const juce::String& message)
        : std::runtime_error (message.toStdString()), exitCode (code)
    {
    }

    int exitCode;
};

inline RenderError usageError (const juce::String& message)
{
    return RenderError (ExitCode::badUsage, message);
}

inline RenderError fileError (const juce::String& message)
{
    return RenderError (ExitCode::failed, message);
}
