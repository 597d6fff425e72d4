// The Standalone application: the framework's plug-in window, with one difference at start.
// When the player has not chosen an audio device yet and a JACK server (or PipeWire's JACK)
// is running, it plays through JACK rather than opening the sound card behind the server's
// back; without JACK it stays on ALSA. It says on its standard output which device it uses.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace
{
const juce::String jackTypeName ("JACK");

bool hasDevices (juce::AudioIODeviceType& type)
{
    // The JACK type lists the clients of a running server and nothing without one.
    return ! type.getDeviceNames (false).isEmpty() || ! type.getDeviceNames (true).isEmpty();
}

/** One line a player (or a script) can read: which device plays, or why none does. */
juce::String describeDevice (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        juce::StringArray found;

        for (auto* type : manager.getAvailableDeviceTypes())
            found.add (type->getTypeName() + ": "
                       + (hasDevices (*type) ? type->getDeviceNames (false).joinIntoString (", ") : juce::String ("none")));

        return "no audio device is open (" + found.joinIntoString ("; ")
             + "); choose one in Options > Audio/MIDI Settings";
    }

    return "audio through " + device->getTypeName() + " \"" + device->getName() + "\" at "
         + juce::String (juce::roundToInt (device->getCurrentSampleRate())) + " Hz, "
         + juce::String (device->getCurrentBufferSizeSamples()) + " samples per block, "
         + juce::String (device->getActiveInputChannels().countNumberOfSetBits()) + " in / "
         + juce::String (device->getActiveOutputChannels().countNumberOfSetBits()) + " out";
}

class SarvokStandaloneApp : public juce::JUCEApplication,
                            private juce::ChangeListener
{
public:
    SarvokStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto* settings = appProperties.getUserSettings();
        const bool playerChoseDevice = settings->getXmlValue ("audioSetup") != nullptr;

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, false);

        auto& manager = mainWindow->getDeviceManager();

        if (! playerChoseDevice)
            preferRunningJackServer (manager);

        report (manager);
        manager.addChangeListener (this);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        if (mainWindow != nullptr)
            mainWindow->getDeviceManager().removeChangeListener (this);

        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    /** Not remembered as the player's choice: the next start decides again, so the same
        settings work with and without a JACK server. */
    static void preferRunningJackServer (juce::AudioDeviceManager& manager)
    {
        if (manager.getCurrentAudioDeviceType() == jackTypeName && manager.getCurrentAudioDevice() != nullptr)
            return;

        for (auto* type : manager.getAvailableDeviceTypes())
            if (type->getTypeName() == jackTypeName && hasDevices (*type))
                manager.setCurrentAudioDeviceType (jackTypeName, false);
    }

    void report (juce::AudioDeviceManager& manager)
    {
        const auto line = describeDevice (manager);

        if (line != lastReport)
            std::cout << getApplicationName() << ": " << line << std::endl;

        lastReport = line;
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        if (mainWindow != nullptr)
            report (mainWindow->getDeviceManager());
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    juce::String lastReport;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new SarvokStandaloneApp(); }
