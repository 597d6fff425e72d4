/*
 * Tests the plug-in's editor window inside the test process. They cover its size limits and corner
 * resizer, the control layout at several widths (checked against rectangles worked out by hand),
 * captions, tooltips and selector items, and two-way bindings between controls and parameters.
 * They also cover program selection, the about box, the player's meters, gate light and tuner, and
 * optional PNG pictures. Most tests build a real processor, open its editor through openEditor,
 * and drive it either as a host would (setPlain on a parameter) or as a player would (a control
 * set with synchronous notification), then compare bounds, states and plain values. Work the
 * editor does asynchronously, such as timers, its first curve notification and call-out boxes,
 * only happens while pumpMessages runs the message loop. CountingProcessor records programs
 * requested through the program interface, so a test can tell a program the editor chose from one
 * a host chose.
 */
#include "TestHelpers.h"

#include "ParameterIDs.h"
#include "PluginEditor.h"
#include "../BareXServer.h"
#include "SyntheticPluck.h"

#include <cstdlib>
#include <set>
#include <typeinfo>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

// The shared code is built without modal loops, so MessageManager::runDispatchLoopUntil is not
// there; the framework's own per-message dispatcher lets the tests run the message loop anyway.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
// Declared here because the shared code does not export it. The framework's major version decides
// which namespace holds it, and the using-declaration below lets the rest of the file call it
// unqualified either way.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
using juce::detail::dispatchNextMessageOnSystemQueue;
#else
namespace juce
{
// The same declaration for framework versions before 8, where the function sits directly in the
// juce namespace.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
using juce::dispatchNextMessageOnSystemQueue;
#endif

namespace
{
using Editor = SarvokFXAudioProcessorEditor;
using Rect = juce::Rectangle<int>;

/** Runs the message loop for a while: async notifications, timers, call-out boxes. */
void pumpMessages (int milliseconds)
{
    // The deadline on the framework's millisecond counter. The loop below dispatches one message
    // at a time until the deadline. When nothing is dispatched it sleeps 1 ms, so an empty queue
    // does not spin the processor.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** A real processor that records which programs are asked for through the program interface. */
struct CountingProcessor : public SarvokFXAudioProcessor
{
    // Each index asked for through the virtual program interface is recorded and then passed to
    // the real processor, so the program still loads. The editor's program selector goes through
    // this override; hostSelectsProgram does not.
    void setCurrentProgram (int index) override
    {
        requests.push_back (index);
        SarvokFXAudioProcessor::setCurrentProgram (index);
    }

    /** What a host does: applies a program without going through the counter. */
    void hostSelectsProgram (int index) { SarvokFXAudioProcessor::setCurrentProgram (index); }

    // Program indices in the order they were requested. Tests expect it to stay empty while only
    // the host changes programs, and to hold one entry for each program the player picks in the
    // editor.
    std::vector<int> requests;
};

// Takes ownership of whatever createEditor returns. If it is not the plug-in's own editor type,
// the result is empty and the generic pointer deletes the object on return.
std::unique_ptr<Editor> openEditor (SarvokFXAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> generic (processor.createEditor());
    auto* editor = dynamic_cast<Editor*> (generic.get());

    if (editor == nullptr)
        return {};

    // Ownership is released only after the cast has succeeded, so the typed pointer becomes the
    // sole owner of the same object and nothing is deleted twice.
    generic.release();
    return std::unique_ptr<Editor> (editor);
}

/** The nineteen sliders of the editor with their parameters, in a fixed order. */
std::vector<std::pair<juce::Slider*, const char*>> sliderBindings (Editor& e)
{
    namespace ID = ParameterIDs;
    // Each slider is paired with the ID of the parameter it is bound to. The style test expects
    // eleven of these to be rotary knobs (the grid) and the other eight to be linear reverb
    // sliders.
    return { { &e.driveSlider, ID::drive }, { &e.thresholdSlider, ID::threshold },
             { &e.outGainSlider, ID::outGain }, { &e.gateSlider, ID::gate },
             { &e.mixSlider, ID::mix }, { &e.eqLowSlider, ID::eqLow },
             { &e.eqMidSlider, ID::eqMid }, { &e.eqHighSlider, ID::eqHigh },
             { &e.colourSlider, ID::colourAmount }, { &e.cascadeStagesSlider, ID::cascadeStages },
             { &e.tanhModeSlider, ID::tanhMode }, { &e.wetSlider, ID::wet },
             { &e.decaySlider, ID::decay }, { &e.dampSlider, ID::damp },
             { &e.diffusionSlider, ID::diffusion }, { &e.sizeSlider, ID::size },
             { &e.widthSlider, ID::width }, { &e.modAmountSlider, ID::modAmount },
             { &e.modRateSlider, ID::modRate } };
}

// Only the three selectors bound to parameters are listed. The program selector chooses programs
// instead of writing a parameter.
std::vector<std::pair<juce::ComboBox*, const char*>> selectorBindings (Editor& e)
{
    return { { &e.curveBox, ParameterIDs::curve },
             { &e.cabBox, ParameterIDs::cabIR },
             { &e.postClipBox, ParameterIDs::postClipMode } };
}

// One expected rectangle for a component. name is printed when the bounds differ, because several
// entries share a type.
struct Placement
{
    const char* name;
    juce::Component* component;
    Rect bounds;
};

/** Where the top strip, the grid and the two selector rows go for a given window width; the
    numbers are worked out by hand from the cutting rules, not by the editor's code. */
std::vector<Placement> upperPlacements (Editor& e, int aboutX, int presetX, const int (&columnX)[4],
                                        int columnWidth, int secondControlWidth)
{
    // Fixed parts of the layout: a 12-pixel inner margin, the selector rows at y 408 and 444, a
    // first caption 80 wide, a first control 220 wide, and a second caption 100 wide at x 322.
    // Only the second control's width varies: it is the window width minus 12 minus 422, capped at
    // 160. For example, 512 gives 78 and 500 gives 66.
    std::vector<Placement> placements {
        { "aboutButton", &e.aboutButton, { aboutX, 12, 28, 28 } },
        { "presetBox", &e.presetBox, { presetX, 12, 240, 28 } },
        { "curveLabel", &e.curveLabel, { 12, 408, 80, 28 } },
        { "curveBox", &e.curveBox, { 92, 408, 220, 28 } },
        { "postClipLabel", &e.postClipLabel, { 322, 408, 100, 28 } },
        { "postClipBox", &e.postClipBox, { 422, 408, secondControlWidth, 28 } },
        { "cabLabel", &e.cabLabel, { 12, 444, 80, 28 } },
        { "cabBox", &e.cabBox, { 92, 444, 220, 28 } },
        { "oversamplingLabel", &e.oversamplingLabel, { 322, 444, 100, 28 } },
        { "oversamplingToggle", &e.oversamplingToggle, { 422, 444, secondControlWidth, 28 } },
    };

    // The knob grid by row and column. The top-right cell is empty here because the cab switch
    // sits there and is placed separately below.
    const std::pair<juce::Label*, juce::Slider*> grid[3][4] = {
        { { &e.tanhModeLabel, &e.tanhModeSlider }, { &e.thresholdLabel, &e.thresholdSlider },
          { &e.cascadeStagesLabel, &e.cascadeStagesSlider }, { nullptr, nullptr } },
        { { &e.colourLabel, &e.colourSlider }, { &e.eqLowLabel, &e.eqLowSlider },
          { &e.eqMidLabel, &e.eqMidSlider }, { &e.eqHighLabel, &e.eqHighSlider } },
        { { &e.gateLabel, &e.gateSlider }, { &e.driveLabel, &e.driveSlider },
          { &e.mixLabel, &e.mixSlider }, { &e.outGainLabel, &e.outGainSlider } },
    };
    // Caption rows 18 pixels high with knobs 24 pixels below their tops. Knobs are 80 high, so
    // each row ends at knobY + 80, and the next caption starts 16 pixels later (152 then 168).
    const int captionY[3] = { 48, 168, 288 };
    const int knobY[3] = { 72, 192, 312 };

    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            if (grid[row][column].first != nullptr)
            {
                // A caption spans its whole column. Its knob is inset by 6 on each side, so it is
                // 12 narrower; at 512 wide the second column starts at 136 and its knob sits at
                // 142, 104 wide.
                placements.push_back ({ "grid caption", grid[row][column].first,
                                        { columnX[column], captionY[row], columnWidth, 18 } });
                placements.push_back ({ "grid knob", grid[row][column].second,
                                        { columnX[column] + 6, knobY[row], columnWidth - 12, 80 } });
            }

    // The top-right cell: the cab switch's caption, and its 23 x 28 tick box in the middle
    // of where a knob would be.
    placements.push_back ({ "cabSimLabel", &e.cabSimLabel, { columnX[3], captionY[0], columnWidth, 18 } });
    // The tick box is centred in the knob's area using integer division. At 512 wide this gives x
    // = 384 + 6 + (116 - 12 - 23) / 2 = 390 + 40 = 430, and y = 72 + 26 = 98.
    placements.push_back ({ "cabSimToggle", &e.cabSimToggle,
                            { columnX[3] + 6 + (columnWidth - 12 - 23) / 2, knobY[0] + 26, 23, 28 } });

    return placements;
}

// The eight reverb rows from top to bottom. The tests expect row i at y = 488 + 34 * i: 28 pixels
// high with a 6-pixel gap.
std::vector<std::pair<juce::Label*, juce::Slider*>> reverbRows (Editor& e)
{
    return { { &e.wetLabel, &e.wetSlider }, { &e.decayLabel, &e.decaySlider },
             { &e.dampLabel, &e.dampSlider }, { &e.diffusionLabel, &e.diffusionSlider },
             { &e.sizeLabel, &e.sizeSlider }, { &e.widthLabel, &e.widthSlider },
             { &e.modAmountLabel, &e.modAmountSlider }, { &e.modRateLabel, &e.modRateSlider } };
}

// Reports every mismatch, with its name and both rectangles, so a single run lists every control
// that moved.
void expectPlacements (const std::vector<Placement>& placements)
{
    for (const auto& p : placements)
        EXPECT_EQ (p.component->getBounds(), p.bounds)
            << p.name << " is at " << p.component->getBounds().toString()
            << ", expected " << p.bounds.toString();
}

// An unset variable gives an empty string, which callers take to mean that no pictures should be
// written.
juce::String pngFolderFromEnvironment()
{
    const char* folder = std::getenv ("SARVOKFX_SNAPSHOT_DIR");
    return folder != nullptr ? juce::String (folder) : juce::String();
}
} // namespace

//==============================================================================
TEST (EditorWindow, CreatedByTheProcessorAt512x780WithItsLimitsAndCornerResizer)
{
    // A fresh processor with defaults. No prepareToPlay is needed for the editor's geometry.
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr) << "createEditor must return the plug-in's own editor";

    // 512 by 780 is the size the editor gives itself at construction.
    EXPECT_EQ (editor->getWidth(), 512);
    EXPECT_EQ (editor->getHeight(), 780);
    EXPECT_TRUE (editor->isResizable());
    ASSERT_NE (editor->resizableCorner, nullptr);
    EXPECT_TRUE (editor->resizableCorner->isVisible());
    // Tooltips show inside the editor's own window.
    EXPECT_EQ (editor->tooltipWindow.getParentComponent(), editor.get());

    // The editor's constrainer bounds a drag to 500 to 2000 in width and 766 to 1400 in height,
    // with no fixed aspect ratio.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 500);
    EXPECT_EQ (constrainer->getMinimumHeight(), 766);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2000);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1400);
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 0.0);

    // A drag of the corner far beyond the limits, in both directions.
    const struct { Rect requested, expected; } drags[] = {
        { { 0, 0, 3000, 3000 }, { 0, 0, 2000, 1400 } },
        { { 0, 0, 100, 100 }, { 0, 0, 500, 766 } },
        { { 0, 0, 777, 555 }, { 0, 0, 777, 766 } },
        { { 0, 0, 777, 900 }, { 0, 0, 777, 900 } },
    };

    // Each dimension is clamped on its own. A 3000 by 3000 request becomes 2000 by 1400, 100 by
    // 100 becomes 500 by 766, and 777 by 555 keeps its width but rises to 766 in height.
    for (const auto& drag : drags)
    {
        // The four flags stretch only the bottom and right edges, as a drag of the bottom-right
        // corner does, so the top-left stays at the origin.
        constrainer->setBoundsForComponent (editor.get(), drag.requested, false, false, true, true);
        EXPECT_EQ (editor->getBounds(), drag.expected) << drag.requested.toString();
    }
}

TEST (EditorLayout, InitialSizeMatchesTheWorkedRectangles)
{
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    // At 512 wide the columns are (512 - 48) / 4 = 116 wide and 124 apart, including an 8-pixel
    // gap. The about button is 12 + 28 from the right edge at 472, and the second controls are 78
    // wide. The preset box's x changes by half of any change in window width.
    expectPlacements (upperPlacements (*editor, 472, 118, { 12, 136, 260, 384 }, 116, 78));

    // Expected rectangles for the reverb rows at the default width. Each slider runs from x 92 to
    // 12 pixels short of the right edge: 512 - 12 - 92 = 408.
    const auto rows = reverbRows (*editor);
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        // The last row, i = 7, starts at y 726 and ends at 754. That leaves 780 - 12 - 754 = 14
        // pixels, as the check after the loop expects.
        const int y = 488 + 34 * i;
        EXPECT_EQ (rows[(size_t) i].first->getBounds(), Rect (12, y, 80, 28)) << "reverb row " << i;
        EXPECT_EQ (rows[(size_t) i].second->getBounds(), Rect (92, y, 408, 28)) << "reverb row " << i;
    }

    // 14 pixels of the inner area stay free below the last row.
    EXPECT_EQ (editor->getHeight() - 12 - editor->modRateSlider.getBottom(), 14);
}

/** At the smallest size the window allows, a player still reaches every control: each one
    keeps its full height and lies wholly inside the window. */
TEST (EditorLayout, SmallestWindowShowsEveryControlWhole)
{
    // Builds the editor again to try the smallest size the window allows.
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // A 1 by 1 request for the bottom-right corner is clamped up to the minimum size.
    constrainer->setBoundsForComponent (editor.get(), { 0, 0, 1, 1 }, false, false, true, true);
    ASSERT_EQ (editor->getBounds(), Rect (0, 0, 500, 766));

    // Columns (500 - 24 - 24) / 4 = 113 wide; the second selector gets 476 - 410 = 66.
    expectPlacements (upperPlacements (*editor, 460, 112, { 12, 133, 254, 375 }, 113, 66));

    const auto rows = reverbRows (*editor);
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const int y = 488 + 34 * i;
        EXPECT_EQ (rows[(size_t) i].first->getBounds(), Rect (12, y, 80, 28)) << "reverb row " << i;
        // At 500 wide the reverb sliders shrink to 500 - 12 - 92 = 396. Their rows keep the same y
        // as at the default size.
        EXPECT_EQ (rows[(size_t) i].second->getBounds(), Rect (92, y, 396, 28)) << "reverb row " << i;
    }

    // Every control of the editor, whichever it is, is whole inside the window.
    int controls = 0;
    // Only direct children that are sliders, selectors or buttons are checked. Each must have a
    // non-empty area and lie wholly inside the 500 by 766 window.
    for (auto* child : editor->getChildren())
    {
        if (dynamic_cast<juce::Slider*> (child) == nullptr && dynamic_cast<juce::ComboBox*> (child) == nullptr
            && dynamic_cast<juce::Button*> (child) == nullptr)
            continue;

        ++controls;
        EXPECT_FALSE (child->getBounds().isEmpty()) << child->getName() << " " << child->getBounds().toString();
        EXPECT_TRUE (editor->getLocalBounds().contains (child->getBounds()))
            << child->getName() << " " << child->getBounds().toString();
    }
    // A lower bound instead of an exact count, so the check still holds if more buttons are added.
    EXPECT_GE (controls, 26); // 19 sliders, 4 selectors with the program's, 2 switches, the about button
}

TEST (EditorLayout, SecondSelectorsGetTheirFullWidthFrom594Pixels)
{
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    // The second-selector width rises one pixel per pixel of window width, then stops at 160. At
    // 593 it is 593 - 434 = 159; from 594 on it stays 160.
    const struct { int windowWidth, secondWidth; } cases[] = {
        { 500, 66 }, { 512, 78 }, { 593, 159 }, { 594, 160 }, { 1000, 160 }, { 2000, 160 },
    };

    for (const auto& c : cases)
    {
        // The height is fixed here so that only the width decides these two rectangles.
        editor->setSize (c.windowWidth, 780);
        EXPECT_EQ (editor->postClipBox.getBounds(), Rect (422, 408, c.secondWidth, 28)) << c.windowWidth;
        EXPECT_EQ (editor->oversamplingToggle.getBounds(), Rect (422, 444, c.secondWidth, 28)) << c.windowWidth;
    }

    // At 594 the grid widens to 136-pixel columns and the program selector moves to stay centred.
    editor->setSize (594, 780);
    // At 594 wide the columns become (594 - 48) / 4 = 136 (rounded down) and 144 apart, and the
    // preset box moves to 594 / 2 - 138 = 159.
    expectPlacements (upperPlacements (*editor, 554, 159, { 12, 156, 300, 444 }, 136, 160));

    // The grid and rows do not depend on the height; the reverb sliders take the width.
    editor->setSize (1000, 1400);
    // At 1000 wide the columns are (1000 - 48) / 4 = 238. The second column starts at 12 + 238 + 8
    // = 258, so the drive knob is at 264 and 226 wide. Its y stays 312 even though the window is
    // 1400 high.
    EXPECT_EQ (editor->driveSlider.getBounds(), Rect (264, 312, 226, 80));
    // The reverb sliders take the extra width: 1000 - 12 - 92 = 896.
    EXPECT_EQ (editor->wetSlider.getBounds(), Rect (92, 488, 896, 28));
}

TEST (EditorControls, CaptionsTooltipsAndSelectorItems)
{
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    // Every caption with its exact text. Several differ from their parameter names, such as Fold
    // Thresh, Diff and Mod Amt.
    const std::pair<juce::Label*, const char*> captions[] = {
        { &e.curveLabel, "Curve" }, { &e.cabLabel, "Cab IR" }, { &e.driveLabel, "Drive" },
        { &e.thresholdLabel, "Fold Thresh" }, { &e.cascadeStagesLabel, "Cascade Stages" },
        { &e.tanhModeLabel, "Tanh Mode" }, { &e.colourLabel, "Colour" },
        { &e.oversamplingLabel, "Oversampling" }, { &e.cabSimLabel, "Enable Cab Sim" }, { &e.eqLowLabel, "Eq Low" },
        { &e.eqMidLabel, "Eq Mid" }, { &e.eqHighLabel, "Eq High" }, { &e.gateLabel, "Gate" },
        { &e.outGainLabel, "Out Gain" }, { &e.mixLabel, "Mix" },
        { &e.postClipLabel, "Post-clip Mode" }, { &e.wetLabel, "Wet" }, { &e.decayLabel, "Decay" },
        { &e.dampLabel, "Damp" }, { &e.diffusionLabel, "Diff" }, { &e.sizeLabel, "Size" },
        { &e.widthLabel, "Width" }, { &e.modAmountLabel, "Mod Amt" }, { &e.modRateLabel, "Mod Rate" },
    };

    // Each caption must be centred, visible and a direct child of the editor, not of the control
    // it names.
    for (const auto& [label, text] : captions)
    {
        EXPECT_EQ (label->getText(), text);
        EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred)) << text;
        EXPECT_TRUE (label->isVisible()) << text;
        EXPECT_EQ (label->getParentComponent(), &e) << text;
    }

    const juce::String oversampling = "2x oversampling normally gives better distortion sounds, although in some "
                                      "cases you might get better-sounding results without. \n\nDisabling this saves some CPU.";
    const juce::String tanhMode = "Choose from different algorithms for calculating a fast approximation of tanh.\n\n"
                                  "The algorithms are in ascending order of accuracy and therefore CPU cost.";
    const juce::String wet = "Wet amount of Sarvok Reverb, a low-cost but characterful reverb partly inspired by the "
                             "half-samplerate vibe of the original Sony PlayStation's built-in hardware reverb.";

    const juce::String cabSim = "Switches the speaker cab simulation on or off.\n\nOff, the signal skips the cab IR "
                                "(the Cab IR choice is kept for when it comes back on); for running into a real cab "
                                "or a separate IR loader.";

    // The cab switch, oversampling, tanh mode and wet controls carry the same text on their
    // caption and on the control, so a player hovering over either sees it.
    const std::pair<juce::SettableTooltipClient*, juce::String> tooltips[] = {
        { &e.cabSimToggle, cabSim },
        { &e.cabSimLabel, cabSim },
        { &e.curveBox, "Distortion curve models.\nThey're tagged with their relative CPU expense compared with one "
                       "another, but they're all still relatively low-cost and there's not a huge amount of "
                       "difference between them.\n\n" },
        { &e.cabBox, "Speaker cab simulation impulse responses with some very loose nomenclature\n\nNote: it's not "
                     "possible to load custom IRs because these built-in IRs are heavily tweaked to sound usable "
                     "at low tap-counts (using less CPU)" },
        { &e.thresholdSlider, "The threshold beyond which clipping samples are folded/wrapped. \n\nOnly applies to "
                              "the Fold curve." },
        { &e.oversamplingToggle, oversampling },
        { &e.oversamplingLabel, oversampling },
        { &e.colourSlider, "A lowpass filter to boost or cut the input signal around 250Hz" },
        { &e.eqLowSlider, "Low shelf EQ, applied AFTER distortion and IR convolution" },
        { &e.eqMidSlider, "Peaking EQ, applied AFTER distortion and IR convolution" },
        { &e.eqHighSlider, "High shelf EQ, applied AFTER distortion and IR convolution" },
        { &e.cascadeStagesSlider, "Sets how many times SoftTanh and SoftAtan distortion modes run the signal "
                                  "through their respective soft-clip saturators.\n\n Higher values cost slightly "
                                  "more CPU." },
        { &e.tanhModeSlider, tanhMode },
        { &e.tanhModeLabel, tanhMode },
        { &e.wetSlider, wet },
        { &e.wetLabel, wet },
        // The player's widgets: the meters' texts follow their levels once audio comes.
        { &e.inputMeter, "Input peak level, dBFS. Click to put the clip light out." },
        { &e.outputMeter, "Output peak level, dBFS. Click to put the clip light out." },
        { &e.gateLight, "Gate: open" },
        { &e.tunerButton, "A chromatic tuner on the input, in place of the knobs while it is open; click again to "
                          "close it." },
    };

    // Components given an expected tooltip. The later loop requires every other tooltip client in
    // the editor to have none.
    std::set<juce::Component*> withTooltip;
    for (const auto& [client, text] : tooltips)
    {
        // A cross-cast from the tooltip interface to Component. It works because each listed
        // object derives from both, and the name is used only in failure messages.
        auto* component = dynamic_cast<juce::Component*> (client);
        EXPECT_EQ (client->getTooltip(), text) << component->getName();
        withTooltip.insert (component);
    }

    // A selector's tooltip also shows over its text field.
    for (auto* box : { &e.curveBox, &e.cabBox })
    {
        // A combo box's text field is a child Label. It must show the box's tooltip, or hovering
        // over the text would show nothing.
        for (auto* child : box->getChildren())
        {
            if (auto* field = dynamic_cast<juce::Label*> (child))
            {
                EXPECT_EQ (field->getTooltip(), box->getTooltip());
            }
        }
    }

    // Every other control has none.
    for (auto* child : e.getChildren())
    {
        // Any direct child that can hold a tooltip but is not in the set must have an empty one.
        // The type name in the message identifies unnamed components.
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (child); client != nullptr && withTooltip.count (child) == 0)
        {
            EXPECT_TRUE (client->getTooltip().isEmpty()) << child->getName() << " " << typeid (*child).name();
        }
    }

    // The toggles have no text of their own because their captions are separate labels.
    EXPECT_EQ (e.aboutButton.getButtonText(), "?");
    EXPECT_EQ (e.oversamplingToggle.getButtonText(), "");
    EXPECT_EQ (e.cabSimToggle.getButtonText(), "");

    // The expected items of all four selectors, including the ten program names in host order.
    const std::pair<juce::ComboBox*, juce::StringArray> items[] = {
        { &e.curveBox, { "Soft Tanh (medium CPU)", "Soft Atan (medium CPU)", "HighGain (medium CPU)",
                         "HigherGain (high CPU)", "Fold (low CPU)", "Fuzz (medium/high CPU)" } },
        { &e.postClipBox, { "None", "Soft", "Hard" } },
        { &e.cabBox, { "None", "Mesa-ish 4x12 (mono)", "Mesa 212 V30 Mix (mono)", "Thrash V30 (mono)",
                       "Death Metal V30 SM7B (mono)" } },
        { &e.presetBox, { "Very Metal", "Deep Bone", "Digitalis", "Ungovernable", "Weylandist",
                          "Shaitanist", "Blackhandist", "Ninety Five", "Clean Finger", "INIT" } },
    };

    for (const auto& [box, texts] : items)
    {
        // The item count is asserted first, so the index loop never reads past a shorter box.
        ASSERT_EQ (box->getNumItems(), texts.size()) << texts[0];
        for (int i = 0; i < texts.size(); ++i)
        {
            EXPECT_EQ (box->getItemText (i), texts[i]);
            // Item IDs start at 1 because a ComboBox uses ID 0 for "nothing selected". Index i
            // always has ID i + 1.
            EXPECT_EQ (box->getItemId (i), i + 1) << texts[i];
        }
    }
}

TEST (EditorControls, KnobsAndReverbSlidersHaveTheirStylesAndTextBoxes)
{
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    int knobs = 0;
    for (const auto& [slider, id] : sliderBindings (*editor))
    {
        // A slider is classed as a knob by its rotary style. Every other slider must be linear
        // horizontal with its text box on the right.
        const bool isKnob = slider->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag;

        if (isKnob)
        {
            ++knobs;
            EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxBelow) << id;
            EXPECT_EQ (slider->getTextBoxWidth(), 60) << id;
            EXPECT_EQ (slider->getTextBoxHeight(), 18) << id;
            const auto rotary = slider->getRotaryParameters();
            // The arc runs from 1.25π to 2.75π, a sweep of 1.5π (270 degrees). stopAtEnd keeps a
            // drag from wrapping past either end.
            EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.25f * juce::MathConstants<float>::pi) << id;
            EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.75f * juce::MathConstants<float>::pi) << id;
            EXPECT_TRUE (rotary.stopAtEnd) << id;
        }
        else
        {
            EXPECT_EQ (slider->getSliderStyle(), juce::Slider::LinearHorizontal) << id;
            EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxRight) << id;
            EXPECT_EQ (slider->getTextBoxWidth(), 60) << id;
            EXPECT_EQ (slider->getTextBoxHeight(), 20) << id;
        }

        EXPECT_TRUE (slider->isTextBoxEditable()) << id;
        // Each slider must use the editor's own look and feel, and so must the editor itself.
        EXPECT_EQ (&slider->getLookAndFeel(), &editor->customLookAndFeel) << id;
    }
    // Eleven knobs: twelve grid cells minus the one taken by the cab switch. The remaining eight
    // sliders are the reverb rows.
    EXPECT_EQ (knobs, 11);
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->customLookAndFeel);
}

TEST (EditorBindings, EveryControlFollowsItsParameterAndWritesIt)
{
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    std::set<juce::String> bound;

    for (const auto& [slider, id] : sliderBindings (*editor))
    {
        auto* parameter = processor.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        bound.insert (id);

        // Normalised 0.7 is turned into a plain value and sent as host automation. The slider must
        // then show that plain value, so sliders work in plain units.
        const float fromHost = parameter->convertFrom0to1 (0.7f);
        setPlain (processor, id, fromHost);
        EXPECT_NEAR (slider->getValue(), fromHost, 1e-6) << id << " from the host";

        // 0.3 differs from the 0.7 just set, so the user's direction cannot pass on a value left
        // over from the host step.
        const float fromUser = parameter->convertFrom0to1 (0.3f);
        slider->setValue (fromUser, juce::sendNotificationSync);
        EXPECT_NEAR (plainValue (processor, id), fromUser, 1e-6) << id << " from the user";
    }

    for (const auto& [box, id] : selectorBindings (*editor))
    {
        bound.insert (id);
        auto* parameter = processor.apvts.getParameter (id);

        for (int index = 0; index < box->getNumItems(); ++index)
        {
            // The host first selects the next index (wrapping), so the player's choice always
            // moves the box. For example, with three items and index 2, the host sets 0, the box
            // shows 0, the player picks 2, and the parameter reads 2.
            setPlain (processor, id, (float) ((index + 1) % box->getNumItems()));
            EXPECT_EQ (box->getSelectedItemIndex(), (index + 1) % box->getNumItems()) << id << " from the host";

            box->setSelectedItemIndex (index, juce::sendNotificationSync);
            EXPECT_EQ ((int) plainValue (processor, id), index) << id << " from the user";
        }
        EXPECT_NE (parameter, nullptr);
    }

    // Both switches are checked in each direction. Each player step sets the opposite of what the
    // host just set.
    bound.insert (ParameterIDs::oversampling);
    for (const bool on : { false, true, false })
    {
        setPlain (processor, ParameterIDs::oversampling, on ? 1.0f : 0.0f);
        EXPECT_EQ (editor->oversamplingToggle.getToggleState(), on) << "from the host";

        editor->oversamplingToggle.setToggleState (! on, juce::sendNotificationSync);
        EXPECT_EQ (plainValue (processor, ParameterIDs::oversampling), on ? 0.0f : 1.0f) << "from the user";
    }

    bound.insert (ParameterIDs::enableCabSim);
    for (const bool on : { false, true, false })
    {
        setPlain (processor, ParameterIDs::enableCabSim, on ? 1.0f : 0.0f);
        EXPECT_EQ (editor->cabSimToggle.getToggleState(), on) << "from the host";

        editor->cabSimToggle.setToggleState (! on, juce::sendNotificationSync);
        EXPECT_EQ (plainValue (processor, ParameterIDs::enableCabSim), on ? 0.0f : 1.0f) << "from the user";
    }

    // Every parameter has a control.
    const std::set<juce::String> expected (std::begin (ParameterIDs::all), std::end (ParameterIDs::all));
    // Set equality means every parameter ID was reached and none was listed that does not exist.
    EXPECT_EQ (bound, expected);

    // Direct children are counted by type. ToggleButton is counted separately from other buttons,
    // so the about and tuner buttons do not inflate the toggle count.
    int sliders = 0, selectors = 0, toggles = 0;
    for (auto* child : editor->getChildren())
    {
        sliders += dynamic_cast<juce::Slider*> (child) != nullptr ? 1 : 0;
        selectors += dynamic_cast<juce::ComboBox*> (child) != nullptr ? 1 : 0;
        toggles += dynamic_cast<juce::ToggleButton*> (child) != nullptr ? 1 : 0;
    }
    EXPECT_EQ (sliders, 19);
    // Four selectors: three bound to parameters plus the program selector.
    EXPECT_EQ (selectors, 4) << "three bound selectors and the program selector";
    EXPECT_EQ (toggles, 2);
}

TEST (EditorBindings, IntegerKnobsMoveInWholeSteps)
{
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    // 2.4 must round to 2 on both the knob and the parameter, and 2.6 to 3, so the two never hold
    // different values.
    editor->cascadeStagesSlider.setValue (2.4, juce::sendNotificationSync);
    EXPECT_EQ (editor->cascadeStagesSlider.getValue(), 2.0);
    EXPECT_EQ (plainValue (processor, ParameterIDs::cascadeStages), 2.0f);

    editor->tanhModeSlider.setValue (2.6, juce::sendNotificationSync);
    EXPECT_EQ (editor->tanhModeSlider.getValue(), 3.0);
    EXPECT_EQ (plainValue (processor, ParameterIDs::tanhMode), 3.0f);
}

TEST (EditorBindings, CabinetSelectorIsDimmedWhileTheCabinetIsOff)
{
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    // Counts the pixels that differ inside one area. Both snapshots cover the whole editor, so
    // they share coordinates.
    const auto pixelsThatDiffer = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return differing;
    };

    // A new processor has the cabinet on, and the selector is fully opaque.
    ASSERT_TRUE (e.cabSimToggle.getToggleState());
    EXPECT_EQ (e.cabBox.getAlpha(), 1.0f);
    // A reference picture of the whole window before anything changes.
    const auto on = e.createComponentSnapshot (e.getLocalBounds());

    // However it is turned off (here: the host), the selector dims and stays usable.
    setPlain (processor, ParameterIDs::enableCabSim, 0.0f);
    // The host turning the cabinet off must dim the selector and its caption below half opacity.
    // The selector stays enabled, so an IR can still be chosen for later.
    EXPECT_LT (e.cabBox.getAlpha(), 0.5f);
    EXPECT_LT (e.cabLabel.getAlpha(), 0.5f);
    EXPECT_TRUE (e.cabBox.isEnabled());
    const auto off = e.createComponentSnapshot (e.getLocalBounds());
    // More than 100 differing pixels in the selector's area, and at least one in the switch's
    // area, where the tick disappears.
    EXPECT_GT (pixelsThatDiffer (on, off, e.cabBox.getBounds()), 100) << "the selector looks different";
    EXPECT_GT (pixelsThatDiffer (on, off, e.cabSimToggle.getBounds()), 0) << "the tick went";

    // The rest of the window is untouched.
    auto rest = e.createComponentSnapshot (e.getLocalBounds());
    // The three components that are expected to change are painted black in the later snapshot and
    // in a copy of the first. Every remaining pixel must then match.
    for (auto* changed : { (juce::Component*) &e.cabBox, (juce::Component*) &e.cabLabel, (juce::Component*) &e.cabSimToggle })
    {
        juce::Graphics g (rest);
        g.setColour (juce::Colours::black);
        g.fillRect (changed->getBounds());
    }
    // A copy, so the masking does not draw into the original snapshot, which shares pixel data
    // with plain Image copies.
    auto onMasked = on.createCopy();
    for (auto* changed : { (juce::Component*) &e.cabBox, (juce::Component*) &e.cabLabel, (juce::Component*) &e.cabSimToggle })
    {
        juce::Graphics g (onMasked);
        g.setColour (juce::Colours::black);
        g.fillRect (changed->getBounds());
    }
    EXPECT_EQ (pixelsThatDiffer (onMasked, rest, e.getLocalBounds()), 0);

    // The user turns it back on from the editor.
    e.cabSimToggle.setToggleState (true, juce::sendNotificationSync);
    // The switch clicked in the editor writes 1 to the parameter and restores full opacity.
    EXPECT_EQ (plainValue (processor, ParameterIDs::enableCabSim), 1.0f);
    EXPECT_EQ (e.cabBox.getAlpha(), 1.0f);

    // A new editor over a processor whose cabinet is off shows it so at once.
    setPlain (processor, ParameterIDs::enableCabSim, 0.0f);
    // The old editor is destroyed first. The reopened editor must show the off state straight from
    // construction, without any message pump.
    editor.reset();
    auto reopened = openEditor (processor);
    ASSERT_NE (reopened, nullptr);
    EXPECT_FALSE (reopened->cabSimToggle.getToggleState());
    EXPECT_LT (reopened->cabBox.getAlpha(), 0.5f);
}

TEST (EditorBindings, CabinetSelectorShowsTheParameterAndOpeningChangesNothing)
{
    SarvokFXAudioProcessor processor;
    // Plain value 2 is the third IR, shown as ID 3. Opening the editor must leave the parameter at
    // 2, not write the box's state back.
    setPlain (processor, ParameterIDs::cabIR, 2.0f);

    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->cabBox.getSelectedId(), 3);
    EXPECT_EQ (plainValue (processor, ParameterIDs::cabIR), 2.0f);

    // ID 5 is index 4, and the player's choice reaches the parameter as plain 4.
    editor->cabBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, ParameterIDs::cabIR), 4.0f);
}

//==============================================================================
TEST (EditorActions, CurveEnablesOnlyTheKnobsItUses)
{
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    // Only Fold uses the threshold knob, and only the two soft curves use the cascade-stages knob.
    // Every other curve disables both.
    const struct { int curveIndex; bool threshold, cascade; } cases[] = {
        { 0, false, true },  // Soft Tanh
        { 1, false, true },  // Soft Atan
        { 2, false, false }, // HighGain
        { 3, false, false }, // HigherGain
        { 4, true, false },  // Fold
        { 5, false, false }, // Fuzz
    };

    // A disabled knob must also dim to exactly 0.2 opacity and an enabled one stay at 1.0. The
    // captions keep their state and text whichever curve is chosen.
    const auto check = [&] (const auto& c, const char* how)
    {
        EXPECT_EQ (editor->thresholdSlider.isEnabled(), c.threshold) << how << " curve " << c.curveIndex;
        EXPECT_EQ (editor->thresholdSlider.getAlpha(), c.threshold ? 1.0f : 0.2f) << how << " curve " << c.curveIndex;
        EXPECT_EQ (editor->cascadeStagesSlider.isEnabled(), c.cascade) << how << " curve " << c.curveIndex;
        EXPECT_EQ (editor->cascadeStagesSlider.getAlpha(), c.cascade ? 1.0f : 0.2f) << how << " curve " << c.curveIndex;

        // The captions stay as they are.
        EXPECT_TRUE (editor->thresholdLabel.isEnabled());
        EXPECT_EQ (editor->thresholdLabel.getAlpha(), 1.0f);
        EXPECT_EQ (editor->cascadeStagesLabel.getText(), "Cascade Stages");
        EXPECT_EQ (editor->cascadeStagesLabel.getAlpha(), 1.0f);
    };

    // Through the parameter (automation, programs) ...
    for (const auto& c : cases)
    {
        // The curve parameter's plain value is the item index, from 0 to 5.
        setPlain (processor, ParameterIDs::curve, (float) c.curveIndex);
        check (c, "host");
    }

    // ... and by the user's choice in the menu, in the opposite order.
    for (auto it = std::rbegin (cases); it != std::rend (cases); ++it)
    {
        // Item ID is index + 1. The reverse order makes each step leave a different curve from the
        // forward pass.
        editor->curveBox.setSelectedId (it->curveIndex + 1, juce::sendNotificationSync);
        EXPECT_EQ ((int) plainValue (processor, ParameterIDs::curve), it->curveIndex);
        check (*it, "user");
    }
}

TEST (EditorActions, NewEditorMatchesTheCurveOnceItsFirstNotificationArrives)
{
    // With "curve" at its first item the attachment changes nothing, so only the
    // constructor's own asynchronous selection brings the knobs in line.
    SarvokFXAudioProcessor processor;
    // Curve 0 (Soft Tanh) needs the threshold knob off and the cascade knob on.
    setPlain (processor, ParameterIDs::curve, 0.0f);

    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    // Before the message loop runs, both knobs are still enabled, so the new editor does not yet
    // match curve 0.
    EXPECT_TRUE (editor->thresholdSlider.isEnabled());
    EXPECT_TRUE (editor->cascadeStagesSlider.isEnabled());

    // Fifty milliseconds of message loop let the constructor's asynchronous selection through.
    // Afterwards the threshold knob is off and dimmed to 0.2.
    pumpMessages (50);
    EXPECT_FALSE (editor->thresholdSlider.isEnabled());
    EXPECT_EQ (editor->thresholdSlider.getAlpha(), 0.2f);
    EXPECT_TRUE (editor->cascadeStagesSlider.isEnabled());

    // With any other curve the attachment has already done it during construction.
    setPlain (processor, ParameterIDs::curve, 4.0f);
    // With Fold already chosen, the editor matches at construction, and pumping messages
    // afterwards must not undo it.
    auto second = openEditor (processor);
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (second->thresholdSlider.isEnabled());
    EXPECT_FALSE (second->cascadeStagesSlider.isEnabled());
    pumpMessages (50);
    EXPECT_TRUE (second->thresholdSlider.isEnabled());
    EXPECT_FALSE (second->cascadeStagesSlider.isEnabled());
}

TEST (EditorActions, ProgramSelectorFollowsTheHostWithoutSendingItBack)
{
    // The counter lets the final check prove that the editor never requested a program itself.
    CountingProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    // A new instance is on program 0.
    EXPECT_EQ (editor->presetBox.getSelectedId(), 1);
    // The editor polls the processor's program every 100 ms.
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 100);

    // A host changes programs without going through the counting override.
    processor.hostSelectsProgram (3);
    // The selector does not follow at once; it follows on the next timer tick.
    EXPECT_EQ (editor->presetBox.getSelectedId(), 1) << "shown by the timer, not at once";

    // Called through the juce::Timer base class, so the call compiles however the editor declares
    // its override.
    static_cast<juce::Timer&> (*editor).timerCallback();
    // Program 3 appears as ID 4, named Ungovernable. The flag must be back to false once the timer
    // has updated the selector.
    EXPECT_EQ (editor->presetBox.getSelectedId(), 4);
    EXPECT_EQ (editor->presetBox.getText(), "Ungovernable");
    EXPECT_FALSE (editor->ignorePresetChange);

    // The running timer shows the next one by itself within a tick or two.
    processor.hostSelectsProgram (8);
    // 250 ms is long enough for two 100 ms ticks of the running timer, so program 8 shows as ID 9.
    pumpMessages (250);
    EXPECT_EQ (editor->presetBox.getSelectedId(), 9);

    // The selector changed twice, and neither change may have come back to the processor as a
    // program request.
    EXPECT_TRUE (processor.requests.empty()) << "the editor echoed a host program change";
}

TEST (EditorActions, ChoosingAProgramAppliesItExactlyOnce)
{
    CountingProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    // ID 6 is program 5, Shaitanist. Picking it in the editor must make exactly one request.
    editor->presetBox.setSelectedId (6, juce::sendNotificationSync);
    ASSERT_EQ (processor.requests, std::vector<int> { 5 });
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    // The program's values reach the controls through their attachments.
    EXPECT_EQ (editor->postClipBox.getSelectedId(), 3);
    EXPECT_FALSE (editor->oversamplingToggle.getToggleState());

    // Later timer ticks and a pumped message loop must not apply the program a second time.
    for (int tick = 0; tick < 3; ++tick)
        static_cast<juce::Timer&> (*editor).timerCallback();
    pumpMessages (250);

    EXPECT_EQ (processor.requests, std::vector<int> { 5 });
    EXPECT_EQ (editor->presetBox.getSelectedId(), 6);
}

TEST (EditorActions, NewEditorShowsTheCurrentProgram)
{
    CountingProcessor processor;
    // The program is chosen before any editor exists; INIT is program 9, shown as ID 10.
    processor.hostSelectsProgram (9);

    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->presetBox.getSelectedId(), 10);
    EXPECT_EQ (editor->presetBox.getText(), "INIT");
    pumpMessages (150);
    // Showing the current program at construction must not request it again.
    EXPECT_TRUE (processor.requests.empty());
}

TEST (EditorActions, AboutTextHasSixParagraphsAndTheBuildTime)
{
    // The second and third stamps pad a one-digit day with a space, as the standard __DATE__ macro
    // does. The formatted result must have a single space there.
    const struct { const char* date; const char* time; const char* expected; } stamps[] = {
        { "Dec 29 2025", "12:44:41", "Dec 29 2025 12:44:41" },
        { "Dec  9 2025", "08:05:00", "Dec 9 2025 08:05:00" },
        { "Jan  1 2026", "00:00:00", "Jan 1 2026 00:00:00" },
    };
    for (const auto& s : stamps)
        EXPECT_EQ (formatBuildTimestamp (s.date, s.time), s.expected);

    const auto text = makeAboutText();
    // Six paragraphs separated by single empty lines make 11 lines. Text is on even indices and
    // blank lines on odd ones.
    const auto paragraphs = juce::StringArray::fromTokens (text, "\n", "");
    ASSERT_EQ (paragraphs.size(), 11) << text;

    for (int i = 1; i < 11; i += 2)
        EXPECT_TRUE (paragraphs[i].isEmpty()) << "one empty line between paragraphs";

    EXPECT_EQ (paragraphs[0], "SarvokFX");
    EXPECT_EQ (paragraphs[2], "version 1.2.2");
    // A three-letter month, a day of any width, a four-digit year and a time as hh:mm:ss. The next
    // check rules out a double space left by a padded day.
    EXPECT_TRUE (paragraphs[4].matchesWildcard ("Build: ??? * ???? ??:??:??", false)) << paragraphs[4];
    EXPECT_FALSE (paragraphs[4].contains ("  "));
    EXPECT_EQ (paragraphs[6], "DISCLAIMER");
    EXPECT_EQ (paragraphs[8], "This software is provided \"AS IS\", without any warranty, express or implied. "
                              "Use it at your own risk.");
    EXPECT_EQ (paragraphs[10], "In no event shall the author be held liable for any damages, losses, or other "
                               "liability arising from the use of (or inability to use) this software.");
}

TEST (EditorActions, AboutBoxPointsAtTheButton)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    tolerateXErrorsWithoutWindowManager();
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    // The editor gets a real window on the desktop, so it has screen bounds for the call-out box
    // to point at.
    editor->addToDesktop (0);
    editor->setTopLeftPosition (100, 100);
    editor->setVisible (true);

    auto& desktop = juce::Desktop::getInstance();
    // The desktop count before the click. Opening the about box must add exactly one top-level
    // window.
    const int windowsBefore = desktop.getNumComponents();
    ASSERT_TRUE (editor->aboutButton.onClick != nullptr);
    editor->aboutButton.onClick();

    juce::CallOutBox* box = nullptr;
    // Scans every top-level component for the call-out box. The last one found is kept.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* candidate = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            box = candidate;

    ASSERT_NE (box, nullptr);
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore + 1);
    // No parent means the box is its own window on the desktop, not a child of the editor.
    EXPECT_EQ (box->getParentComponent(), nullptr);

    // The box's text is its only Label child: 320 by 320, white, centred.
    juce::Label* content = nullptr;
    for (auto* child : box->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            content = label;

    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getText(), makeAboutText());
    EXPECT_EQ (content->getWidth(), 320);
    EXPECT_EQ (content->getHeight(), 320);
    EXPECT_EQ (content->findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ (content->getJustificationType(), juce::Justification (juce::Justification::centred));
    // The about text must not be drawn with the editor's custom look and feel.
    EXPECT_NE (&content->getLookAndFeel(), &editor->customLookAndFeel);

    // The box sits on one side of the button, centred on it, with its arrow towards it.
    const auto button = editor->aboutButton.getScreenBounds();
    const auto boxBounds = box->getScreenBounds();
    // The box lies wholly above, below, left or right of the button's centre. On that axis its
    // centre must be within 2 pixels of the button's centre, so its arrow points at the button.
    const bool aboveOrBelow = boxBounds.getY() >= button.getCentreY() || boxBounds.getBottom() <= button.getCentreY();
    const bool leftOrRight = boxBounds.getX() >= button.getCentreX() || boxBounds.getRight() <= button.getCentreX();
    const bool pointsAtButton = (aboveOrBelow && std::abs (boxBounds.getCentreX() - button.getCentreX()) <= 2)
                                || (leftOrRight && std::abs (boxBounds.getCentreY() - button.getCentreY()) <= 2);
    EXPECT_TRUE (pointsAtButton) << boxBounds.toString() << " vs " << button.toString();

    // The box's picture is written only when the snapshot folder is set.
    const auto folderName = pngFolderFromEnvironment();
    if (folderName.isNotEmpty())
    {
        const auto file = juce::File (folderName).getChildFile ("editor-about.png");
        file.deleteFile();
        juce::PNGImageFormat png;
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        EXPECT_TRUE (png.writeImageToStream (box->createComponentSnapshot (box->getLocalBounds()), *stream));
    }

    // It lives on without the editor and goes when dismissed.
    editor.reset();
    // The box must survive the editor's destruction and go only when dismissed. The final count is
    // one below the starting one because the editor's own window counted among windowsBefore.
    pumpMessages (50);
    box->dismiss();
    pumpMessages (200);
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore - 1);
}

//==============================================================================
TEST (EditorLifecycle, OpensAndClosesManyTimesWhileTheProcessorLives)
{
    // A prepared processor that records program requests while forty editors come and go.
    CountingProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    // Anything recorded during construction or preparation is dropped, so the final check sees
    // only what editors did.
    processor.requests.clear();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int round = 0; round < 40; ++round)
    {
        // Drive cycles through 0.0 to 0.9 and curve through 0 to 5. The new editor must show both
        // at construction.
        const float drive = (float) (round % 10) / 10.0f;
        setPlain (processor, ParameterIDs::drive, drive);
        setPlain (processor, ParameterIDs::curve, (float) (round % 6));

        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        EXPECT_NEAR (editor->driveSlider.getValue(), drive, 1e-6) << round;
        EXPECT_EQ (editor->curveBox.getSelectedItemIndex(), round % 6) << round;

        // Sizes run from 500 by 500 in the first round to 1280 by 890 in the last.
        editor->setSize (500 + round * 20, 500 + round * 10);
        // Messages are pumped only every fourth round. The other editors are destroyed with their
        // asynchronous updates still queued.
        if (round % 4 == 0)
            pumpMessages (5);

        buffer.clear();
        // One audio block per round while an editor is open, so processing and editor lifetimes
        // interleave.
        processor.processBlock (buffer, midi);
        // The editor goes with async updates possibly still pending.
    }

    // With every editor gone, parameter changes must reach no stale attachment.
    for (const auto* id : ParameterIDs::all)
        setPlain (processor, id, processor.apvts.getParameter (id)->convertFrom0to1 (0.5f));
    // After every parameter moves to mid-range and the loop runs for 150 ms, no destroyed editor
    // may have reacted, and no program may have been requested.
    pumpMessages (150);
    EXPECT_TRUE (processor.requests.empty()) << "an editor applied a program by itself";
}

//==============================================================================
namespace
{
/** A click as the framework delivers it, at the component's centre. */
void clickOn (juce::Component& c)
{
    // Builds a single-click event at the component's centre using the main mouse source. It calls
    // mouseDown and mouseUp directly, so no window or display is needed.
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // Zero pressure, orientation, rotation and tilt. The component is both the event's target and
    // its originator, with a click count of 1.
    const juce::MouseEvent event (source, centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, centre, now, 1, false);
    c.mouseDown (event);
    c.mouseUp (event);
}

/** The editor's controls (sliders, selectors, buttons) that are visible, but the one given. */
std::vector<juce::Component*> visibleControls (Editor& e, const juce::Component* except = nullptr)
{
    // Also includes the resizable corner, so none of the player's widgets may cover it.
    std::vector<juce::Component*> controls;
    for (auto* child : e.getChildren())
        if (child != except && child->isVisible()
            && (dynamic_cast<juce::Slider*> (child) != nullptr || dynamic_cast<juce::ComboBox*> (child) != nullptr
                || dynamic_cast<juce::Button*> (child) != nullptr || child == e.resizableCorner.get()))
            controls.push_back (child);
    return controls;
}

/** Plays a synthetic pluck into the processor in blocks of 256 with the window's timer
    running every six blocks (32 ms); the pluck is mono into both channels. */
void playPluck (SarvokFXAudioProcessor& processor, Editor& editor, const PluckSpec& spec)
{
    // Only whole 256-frame blocks are played. One second at 48 kHz is 48000 samples: 187 blocks
    // (47872 samples), with the last 128 samples dropped.
    const auto samples = makePluck (spec, 48000.0);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (size_t start = 0, block = 0; start + 256 <= samples.size(); start += 256, ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, samples.data() + start, 256);
        processor.processBlock (buffer, midi);

        // The editor refreshes after every sixth block. 6 × 256 / 48000 = 0.032 s have passed
        // since the last refresh, which is the elapsed time it is given.
        if (block % 6 == 5)
            editor.refreshLive (6.0f * 256.0f / 48000.0f);
    }
}
} // namespace

/** The meters, the gate light and the tuner's button sit where no control is: in the side
    margins, inside the Gate caption's strip, and on the top bar; at the default size, the
    smallest and larger ones. */
TEST (EditorPlayer, MetersGateLightAndTunerButtonCoverNoControlAtAnySize)
{
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    // The default size, the smallest, a size just past the 594-pixel widening, and the largest.
    for (const auto size : { Rect (0, 0, 512, 780), Rect (0, 0, 500, 766), Rect (0, 0, 594, 900), Rect (0, 0, 2000, 1400) })
    {
        e.setSize (size.getWidth(), size.getHeight());
        SCOPED_TRACE (size.toString());

        for (juce::Component* widget : { (juce::Component*) &e.inputMeter, (juce::Component*) &e.outputMeter,
                                         (juce::Component*) &e.gateLight, (juce::Component*) &e.tunerButton })
        {
            EXPECT_TRUE (widget->isVisible());
            EXPECT_FALSE (widget->getBounds().isEmpty());
            EXPECT_TRUE (e.getLocalBounds().contains (widget->getBounds())) << widget->getBounds().toString();

            // No widget may overlap any visible slider, selector, button or the resizer, at any of
            // the four sizes.
            for (auto* control : visibleControls (e, widget))
                EXPECT_FALSE (widget->getBounds().intersects (control->getBounds()))
                    << widget->getBounds().toString() << " covers " << typeid (*control).name() << " at "
                    << control->getBounds().toString();
        }

        // The meters run from the grid's top to above the corner resizer, 8 pixels wide.
        EXPECT_EQ (e.inputMeter.getBounds(), Rect (2, 48, 8, size.getHeight() - 68));
        // Each meter has a 2-pixel margin from the edge. It starts at 48 and stops 20 pixels above
        // the bottom; at 780 high it is 712 tall and ends at 760.
        EXPECT_EQ (e.outputMeter.getBounds(), Rect (size.getWidth() - 10, 48, 8, size.getHeight() - 68));
        // The light sits right of the word "Gate", clear of the text.
        EXPECT_TRUE (e.gateLabel.getBounds().contains (e.gateLight.getBounds()));
        // More than 12 pixels right of the caption's centre keeps the light clear of the centred
        // word.
        EXPECT_GT (e.gateLight.getX(), e.gateLabel.getBounds().getCentreX() + 12);
    }
}

/** The tuner takes the knob grid's place while it is open, with the grid's controls
    hidden so that none can be reached behind it; closing brings everything back where it
    was, and a window closed with its tuner open leaves the input unmuted. */
TEST (EditorPlayer, TunerTakesTheKnobGridsPlaceWhileOpen)
{
    SarvokFXAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    // Every child's bounds and visibility before the tuner opens. Closing it must restore each one
    // exactly.
    std::vector<std::tuple<juce::Component*, Rect, bool>> before;
    for (auto* child : e.getChildren())
        before.emplace_back (child, child->getBounds(), child->isVisible());

    EXPECT_FALSE (e.tunerView.isVisible());
    // triggerClick acts asynchronously, so the message loop is pumped before the result is
    // checked.
    e.tunerButton.triggerClick();
    pumpMessages (50);
    ASSERT_TRUE (e.tunerView.isVisible());
    EXPECT_TRUE (e.tunerButton.getToggleState());
    EXPECT_TRUE (processor.isTunerOpen());
    // The tuner takes the knob grid's area: 512 - 24 = 488 wide, from y 48 down to 408 where the
    // selector rows begin.
    EXPECT_EQ (e.tunerView.getBounds(), Rect (12, 48, 488, 360)) << "the knob grid's area";

    for (auto* knob : { &e.driveSlider, &e.gateSlider, &e.tanhModeSlider, &e.outGainSlider })
        EXPECT_FALSE (knob->isVisible());
    EXPECT_FALSE (e.cabSimToggle.isVisible());
    EXPECT_FALSE (e.gateLight.isVisible());

    // While the tuner is open, no visible control may overlap it, so nothing behind it can be
    // reached.
    for (auto* control : visibleControls (e, &e.tunerView))
        EXPECT_FALSE (e.tunerView.getBounds().intersects (control->getBounds())) << typeid (*control).name();

    // Its own controls lie within it, whole, at the smallest size too.
    e.setSize (500, 766);
    // At the smallest window, the tuner's two controls must still lie wholly inside it without
    // overlapping each other.
    for (auto* control : { (juce::Component*) &e.tunerView.referenceSlider, (juce::Component*) &e.tunerView.muteToggle })
    {
        EXPECT_FALSE (control->getBounds().isEmpty());
        EXPECT_TRUE (e.tunerView.getLocalBounds().contains (control->getBounds())) << control->getBounds().toString();
    }
    EXPECT_FALSE (e.tunerView.referenceSlider.getBounds().intersects (e.tunerView.muteToggle.getBounds()));
    // The window returns to its default size before comparing against the bounds recorded at that
    // size.
    e.setSize (512, 780);

    // The mute switch and the reference reach the processor.
    e.tunerView.muteToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor.getMuteWhileTuning());
    e.tunerView.referenceSlider.setValue (442.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getTunerReference(), 442.0);

    e.tunerButton.triggerClick();
    pumpMessages (50);
    EXPECT_FALSE (e.tunerView.isVisible());
    EXPECT_FALSE (processor.isTunerOpen());
    // After closing, every child has its earlier visibility and bounds.
    for (const auto& [child, bounds, visible] : before)
    {
        EXPECT_EQ (child->isVisible(), visible) << typeid (*child).name();
        EXPECT_EQ (child->getBounds(), bounds) << typeid (*child).name();
    }

    // Opening the tuner directly, then destroying the editor, must mark the processor's tuner
    // closed again.
    e.showTuner (true);
    EXPECT_TRUE (processor.isTunerOpen());
    editor.reset();
    EXPECT_FALSE (processor.isTunerOpen()) << "the tuner goes with its window";

    // A new window starts with its tuner closed but keeps the player's settings.
    editor = openEditor (processor);
    // A new window starts with the tuner closed. The mute and reference set earlier stay with the
    // processor and show in the new window.
    EXPECT_FALSE (editor->tunerView.isVisible());
    EXPECT_TRUE (editor->tunerView.muteToggle.getToggleState());
    EXPECT_EQ (editor->tunerView.referenceSlider.getValue(), 442.0);
}

/** A plucked string through the processor, the window's timer running: the tuner names
    the note and its cents, against the reference chosen. */
TEST (EditorPlayer, TunerShowsThePluckedNote)
{
    SarvokFXAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    editor->showTuner (true);

    PluckSpec spec;
    // 110 × 2^(6/1200) ≈ 110.38 Hz: A2 six cents sharp against A4 = 440.
    spec.frequencyHz = 110.0 * std::exp2 (6.0 / 1200.0); // A2, 6 cents sharp
    spec.attackCents = 8.0;
    spec.seconds = 1.0;
    playPluck (processor, *editor, spec);

    // The reading must be live after one second of pluck, with the timer refreshing every 32 ms.
    ASSERT_TRUE (editor->tunerView.reading().isLive());
    EXPECT_EQ (editor->tunerView.noteText(), "A2");
    EXPECT_NEAR (editor->tunerView.reading().note (440.0).cents, 6.0, 1.0);
    EXPECT_EQ (editor->tunerView.centsText(), "+6.0 cents");
    // Only the prefix of the frequency text is checked, because the reading is measured, not
    // exact.
    EXPECT_TRUE (editor->tunerView.frequencyText().startsWith ("110.3")) << editor->tunerView.frequencyText();

    // Against A4 = 442 Hz the same string is 1.85 cents flat.
    editor->tunerView.referenceSlider.setValue (442.0, juce::sendNotificationSync);
    // 442 Hz raises the reference by 1200 × log2(442/440) ≈ 7.85 cents, so 6 − 7.85 = −1.85, shown
    // to one decimal place as −1.9.
    EXPECT_EQ (editor->tunerView.centsText(), "-1.9 cents");
}

TEST (EditorPlayer, MetersMoveAndTheClipLightStaysUntilClicked)
{
    SarvokFXAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;
    juce::MidiBuffer midi;

    auto buffer = guitarLike (256, 0.25f, 2);
    // The spike at 0.5 is expected to set the input peak: 20 × log10(0.5) ≈ −6.02 dBFS, below
    // clipping, so the clip light stays out.
    buffer.setSample (0, 5, 0.5f);
    processor.processBlock (buffer, midi);
    e.refreshLive (0.03f);
    EXPECT_NEAR (e.inputMeter.ballistics().levelDb(), -6.02f, 0.01f);
    EXPECT_GT (e.outputMeter.ballistics().levelDb(), -30.0f);
    EXPECT_FALSE (e.inputMeter.isClipLit());
    EXPECT_TRUE (e.inputMeter.getTooltip().contains ("-6.0 dBFS")) << e.inputMeter.getTooltip();

    buffer = guitarLike (256, 0.25f, 3);
    // A magnitude of 1.2 on the right channel exceeds full scale, which lights the input clip
    // light.
    buffer.setSample (1, 9, -1.2f);
    processor.processBlock (buffer, midi);
    e.refreshLive (0.03f);
    EXPECT_TRUE (e.inputMeter.isClipLit());

    // Quiet blocks for three seconds: the bar falls, the light stays.
    for (int i = 0; i < 90; ++i)
    {
        // 90 refreshes of 1/30 s make three seconds of quiet input at level 0.01. The bar falls
        // below −30 dB but the clip light holds. Each block uses a new seed.
        buffer = guitarLike (256, 0.01f, 4 + i);
        processor.processBlock (buffer, midi);
        e.refreshLive (1.0f / 30.0f);
    }
    EXPECT_TRUE (e.inputMeter.isClipLit());
    EXPECT_LT (e.inputMeter.ballistics().levelDb(), -30.0f);

    // A click must put out both the editor's light and the processor's clip flag, and the next
    // refresh must not light it again.
    clickOn (e.inputMeter);
    EXPECT_FALSE (e.inputMeter.isClipLit());
    EXPECT_FALSE (processor.playerMeters().inputClipped());
    e.refreshLive (0.03f);
    EXPECT_FALSE (e.inputMeter.isClipLit());
}

TEST (EditorPlayer, GateLightShowsOpenHoldingAndClosed)
{
    SarvokFXAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    juce::MidiBuffer midi;

    // Two loud blocks are expected to open the gate.
    auto buffer = guitarLike (256, 0.3f, 1);
    processor.processBlock (buffer, midi);
    processor.processBlock (buffer, midi);
    editor->refreshLive (0.03f);
    EXPECT_EQ (editor->gateLight.getState(), PlayerMeters::GateState::open);
    EXPECT_EQ (editor->gateLight.getTooltip(), "Gate: open");

    juce::AudioBuffer<float> silence (2, 256);
    std::vector<PlayerMeters::GateState> seen;
    // Twelve silent blocks, each about 5.3 ms at 48 kHz, refreshed every 5 ms. The light must show
    // holding at least once and end closed.
    for (int i = 0; i < 12; ++i)
    {
        silence.clear();
        processor.processBlock (silence, midi);
        editor->refreshLive (0.005f);
        seen.push_back (editor->gateLight.getState());
    }
    EXPECT_NE (std::find (seen.begin(), seen.end(), PlayerMeters::GateState::holding), seen.end());
    EXPECT_EQ (seen.back(), PlayerMeters::GateState::closed);
    EXPECT_EQ (editor->gateLight.getTooltip(), "Gate: closed");
}

//==============================================================================
// Writes the pictures of the editor when SARVOKFX_SNAPSHOT_DIR names a folder
// (scripts/snapshot-editor); otherwise there is nothing to do.
TEST (EditorSnapshot, WritesPictures)
{
    const auto folderName = pngFolderFromEnvironment();
    if (folderName.isEmpty())
        GTEST_SKIP() << "set SARVOKFX_SNAPSHOT_DIR to write the editor pictures";

    const juce::File folder (folderName);
    // The folder may already exist. Failing to create it stops the test before any file is
    // written.
    ASSERT_TRUE (folder.createDirectory());

    SarvokFXAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    // Each picture shows the meters moving: a guitar part plays while the window is open
    // (the tuner's picture: a low E string, 3 cents flat).
    struct Picture { const char* file; int width, height; int program; bool cabSim; bool tuner; };
    // Three programs at three sizes, one with the cabinet off, and one with the tuner open.
    const Picture pictures[] = {
        { "editor-512x780.png", 512, 780, 0, true, false },
        { "editor-900x1000.png", 900, 1000, 4, true, false },
        { "editor-500x766.png", 500, 766, 2, true, false },
        { "editor-cab-off.png", 512, 780, 0, false, false },
        { "editor-tuner.png", 512, 780, 0, true, true },
    };

    for (const auto& picture : pictures)
    {
        // The program is chosen first and the cab switch set afterwards, so each picture's cabSim
        // value overrides whatever the program set.
        processor.setCurrentProgram (picture.program);
        setPlain (processor, ParameterIDs::enableCabSim, picture.cabSim ? 1.0f : 0.0f);
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        editor->setSize (picture.width, picture.height);
        // Lets the editor's first asynchronous updates arrive before the pluck plays.
        pumpMessages (150);

        PluckSpec part;
        // 82.4069 Hz lowered by three cents, about 82.26 Hz.
        part.frequencyHz = 82.4069 * std::exp2 (-3.0 / 1200.0);
        part.seconds = 0.7;
        part.peak = 0.6;

        if (picture.tuner)
        {
            editor->showTuner (true);
            playPluck (processor, *editor, part);
        }
        else
        {
            // A chord's worth of partials, loud enough to reach the yellow on the output.
            part.frequencyHz = 110.0;
            // For the pictures without the tuner, the pluck is struck at 0.3 of the string's
            // length and played at 0.9 peak.
            part.pluckPosition = 0.3;
            part.peak = 0.9;
            playPluck (processor, *editor, part);
        }

        // Rendered at scale 1, so the image is exactly the window's size in pixels.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), picture.width);
        // The background between the controls is the look-and-feel's grey.
        EXPECT_EQ (image.getPixelAt (11, picture.height / 2).getARGB(), 0xff3a3a3au);

        // Any earlier picture with the same name is deleted before writing.
        const auto file = folder.getChildFile (picture.file);
        file.deleteFile();
        juce::PNGImageFormat png;
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr) << file.getFullPathName();
        ASSERT_TRUE (png.writeImageToStream (image, *stream));
        // The stream is closed before the file's size is read, so the whole PNG has been written.
        stream.reset();
        // A size above 1000 bytes rules out an empty or truncated picture.
        EXPECT_GT (file.getSize(), 1000) << file.getFullPathName();
    }
}
