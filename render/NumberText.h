#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>

/** Reads the whole of text as a finite decimal number; false for anything else ("", "1x",
    "nan", "inf"). Stricter than juce::String::getDoubleValue, which reads "1x" as 1. */
inline bool parseNumberText (const juce::String& text, double& result)
{
    const auto s = text.trim().toStdString();

    if (s.empty())
        return false;

    char* end = nullptr;
    const auto value = std::strtod (s.c_str(), &end);

    if (end != s.c_str() + s.size() || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}
