# The plug-in and everything that links its shared code (tests, renderer, benchmarks).

find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian's JUCE carries no FLAC / Ogg Vorbis sources: use the system libraries.
pkg_check_modules(SARVOKFX_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
# Saved states are read with expat.
pkg_check_modules(SARVOKFX_EXPAT REQUIRED IMPORTED_TARGET expat)

# Stable identities: hosts store these in projects; they never change once released.
set(SARVOKFX_LV2URI "https://sarvokfx.dev/plugins/sarvokfx")

if(APPLE)
    set(SARVOKFX_FORMATS AU VST3 Standalone)
    set(SARVOKFX_EMAIL "support@sarvokfx.dev")
else()
    set(SARVOKFX_FORMATS LV2 VST3 Standalone)
    # The LV2 wrapper writes the e-mail as a link: without a scheme it would point into the bundle.
    set(SARVOKFX_EMAIL "mailto:support@sarvokfx.dev")
endif()

juce_add_plugin(SarvokFX
    PRODUCT_NAME "SarvokFX"
    VERSION ${PROJECT_VERSION}
    COMPANY_NAME "Sarvok Audio"
    COMPANY_WEBSITE "https://sarvokfx.dev"
    COMPANY_EMAIL "${SARVOKFX_EMAIL}"
    BUNDLE_ID dev.sarvokfx.SarvokFX
    PLUGIN_MANUFACTURER_CODE Srvk
    PLUGIN_CODE SvFx
    DESCRIPTION "High-gain distortion with cabinet, EQ and reverb for guitar and bass"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    AU_MAIN_TYPE kAudioUnitType_Effect
    AU_EXPORT_PREFIX SarvokFXAU
    VST3_CATEGORIES Fx Distortion
    LV2URI "${SARVOKFX_LV2URI}"
    FORMATS ${SARVOKFX_FORMATS})

file(GLOB SARVOKFX_PLUGIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/plugin/*.cpp)
target_sources(SarvokFX PRIVATE ${SARVOKFX_PLUGIN_SOURCES})
sarvokfx_warnings_for_sources(${SARVOKFX_PLUGIN_SOURCES})

target_include_directories(SarvokFX PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/plugin)

target_compile_definitions(SarvokFX
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_STANDALONE_FILTER_WINDOW_USE_KIOSK_MODE=0
        # Debian's LV2 wrapper reads this name besides LV2URI
        JucePlugin_LV2URI="${SARVOKFX_LV2URI}")

if(NOT APPLE)
    # The Standalone plays through a running JACK server (or PipeWire's JACK) and falls back
    # to ALSA; JUCE loads libjack at run time, so it starts on a machine without JACK too.
    pkg_check_modules(SARVOKFX_JACK REQUIRED jack)
    target_compile_definitions(SarvokFX PUBLIC JUCE_JACK=1 JUCE_ALSA=1)
endif()

# Our own Standalone application: it prefers a running JACK server on a first start.
if(TARGET SarvokFX_Standalone)
    target_sources(SarvokFX_Standalone PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/plugin/standalone/StandaloneApp.cpp)
    target_compile_definitions(SarvokFX_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
endif()

target_link_libraries(SarvokFX
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        PkgConfig::SARVOKFX_EXPAT
    PUBLIC
        sarvokfx_dsp
        PkgConfig::SARVOKFX_CODECS
        juce::juce_recommended_config_flags)

if(TARGET SarvokFX_LV2)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_command(TARGET SarvokFX_LV2 POST_BUILD
        COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/fix_lv2_turtle.py
                "$<TARGET_FILE_DIR:SarvokFX_LV2>" "${SARVOKFX_LV2URI}"
        COMMENT "Mending the LV2 bundle's Turtle"
        VERBATIM)
endif()

if(SARVOKFX_TESTS)
    add_subdirectory(tests/plugin)
    add_subdirectory(tests/host)
    if(SARVOKFX_FUZZ)
        add_subdirectory(tests/fuzz)
    endif()
endif()

add_subdirectory(render)

if(SARVOKFX_TESTS)
    add_subdirectory(tests/render)
endif()

if(SARVOKFX_BENCH)
    add_subdirectory(bench)
endif()
