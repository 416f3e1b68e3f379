# The JUCE layer: one shared-code target (Kelvo) that the plug-in formats,
# the tools and the tests all link.

if (KELVO_JUCE_DIR)
    add_subdirectory ("${KELVO_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    # Debian's package demands an exact version match, so none is given.
    find_package (JUCE CONFIG REQUIRED)
endif()

set (KELVO_LV2_URI "https://kelvo-synth.org/plugins/kelvo")

option (KELVO_COPY_PLUGINS "Copy the VST3 and LV2 bundles to ~/.vst3 and ~/.lv2 after building" ON)

juce_add_plugin (Kelvo
    PRODUCT_NAME "Kelvo"
    COMPANY_NAME "Kelvo"
    COMPANY_WEBSITE "https://kelvo-synth.org"
    BUNDLE_ID "org.kelvo-synth.kelvo"
    PLUGIN_MANUFACTURER_CODE Klvo
    PLUGIN_CODE Kv8s
    FORMATS Standalone VST3 LV2
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Synth
    LV2URI "${KELVO_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE # copied below, once the LV2 description is mended
    VST3_COPY_DIR "$ENV{HOME}/.vst3"
    LV2_COPY_DIR "$ENV{HOME}/.lv2")

file (GLOB KELVO_PLUGIN_SOURCES CONFIGURE_DEPENDS
    source/stored/*.cpp
    source/processor/*.cpp
    source/library/*.cpp
    source/editor/*.cpp)

target_sources (Kelvo PRIVATE ${KELVO_PLUGIN_SOURCES})
# Kelvo's own sources build warning-free; JUCE's module sources in the same
# target are left at the framework's own warning level.
set_source_files_properties (${KELVO_PLUGIN_SOURCES} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")

target_compile_definitions (Kelvo
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # Debian's JUCE ships without its bundled codecs; WAV is all Kelvo needs.
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        # Debian's patch drops the LV2URI argument; the manifest needs it.
        JucePlugin_LV2URI="${KELVO_LV2_URI}")

# The framework's devices are ALSA only: on JACK the standalone plays
# through a client of its own (source/standalone/JackClient.*), which has a
# MIDI port and takes the name it is given. libjack comes from Debian's
# libjack-jackd2-dev.
target_compile_definitions (Kelvo PRIVATE JUCE_JACK=0)
find_package (PkgConfig REQUIRED)
pkg_check_modules (JACK REQUIRED IMPORTED_TARGET jack)
# The session manager's protocol (OSC over UDP) through Debian's liblo.
pkg_check_modules (LIBLO REQUIRED IMPORTED_TARGET liblo)

# The standalone's own application class and entry point: its command line,
# the framework's window or --headless, Kelvo's JACK client, the session
# manager. Settings are kept in ${XDG_CONFIG_HOME:-~/.config}/Kelvo.
file (GLOB KELVO_STANDALONE_SOURCES CONFIGURE_DEPENDS source/standalone/*.cpp)
target_sources (Kelvo_Standalone PRIVATE ${KELVO_STANDALONE_SOURCES})
set_source_files_properties (${KELVO_STANDALONE_SOURCES} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
target_compile_definitions (Kelvo_Standalone PRIVATE
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)
target_link_libraries (Kelvo_Standalone PRIVATE PkgConfig::JACK PkgConfig::LIBLO)

target_link_libraries (Kelvo
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_gui_extra
    PUBLIC
        kelvo_core
        juce::juce_recommended_config_flags)

# The LV2 description JUCE 7's wrapper writes is mended before anything reads
# or copies the bundle: choice values written normalised next to their real
# range are rescaled (lv2-scale-points.awk), what lv2_validate refuses is
# put right (lv2-description.awk), and the framework's program entries make
# way for the factory bank as full LV2 presets (presets.ttl, written by
# kelvo-lv2-presets from the preset table).
set (KELVO_LV2_MEND "${CMAKE_SOURCE_DIR}/cmake/lv2-description.awk")
add_dependencies (Kelvo_LV2 kelvo-lv2-presets)
add_custom_command (TARGET Kelvo_LV2 POST_BUILD
    COMMAND sh -c "awk -f '${CMAKE_SOURCE_DIR}/cmake/lv2-scale-points.awk' dsp.ttl | awk -f '${KELVO_LV2_MEND}' > dsp.ttl.mended && mv dsp.ttl.mended dsp.ttl"
    COMMAND sh -c "awk -f '${KELVO_LV2_MEND}' ui.ttl > ui.ttl.mended && mv ui.ttl.mended ui.ttl"
    COMMAND sh -c "{ awk -f '${KELVO_LV2_MEND}' manifest.ttl && '$<TARGET_FILE:kelvo-lv2-presets>' manifest '${KELVO_LV2_URI}'; } > manifest.ttl.mended && mv manifest.ttl.mended manifest.ttl"
    COMMAND sh -c "'$<TARGET_FILE:kelvo-lv2-presets>' presets '${KELVO_LV2_URI}' > presets.ttl.part && mv presets.ttl.part presets.ttl"
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:Kelvo_LV2>"
    VERBATIM)

if (KELVO_COPY_PLUGINS)
    juce_enable_copy_plugin_step (Kelvo)
endif()

# Tests and tools link the shared code and take over its include paths and
# definitions.
function (kelvo_link_shared_code target)
    target_link_libraries (${target} PRIVATE Kelvo kelvo_core)
    target_include_directories (${target} PRIVATE
        $<TARGET_PROPERTY:Kelvo,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE
        $<TARGET_PROPERTY:Kelvo,COMPILE_DEFINITIONS>)
endfunction()

if (EXISTS "${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt")
    add_subdirectory (tools)
endif()
