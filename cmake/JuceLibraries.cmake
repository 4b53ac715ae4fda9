# JUCE's modules, each compiled exactly once, into two static libraries:
#   tarnwell_juce_headless: core, events, data structures, audio basics and
#       audio formats; everything the processor, presets and command-line tool
#       need, with no GUI code at all.
#   tarnwell_juce_gui: graphics, GUI, audio devices and audio utilities, on top
#       of the headless library.
# The module targets that JUCE's package config offers would drag each
# dependency's sources into every library that links them, so the module
# translation units are listed here directly.

pkg_check_modules(TARNWELL_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg zlib)
pkg_check_modules(TARNWELL_GUI_DEPS REQUIRED IMPORTED_TARGET freetype2 fontconfig libpng libjpeg alsa)

set(TARNWELL_HEADLESS_MODULES juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats)
set(TARNWELL_GUI_MODULES juce_graphics juce_gui_basics juce_gui_extra juce_audio_devices juce_audio_processors juce_audio_utils)

set(TARNWELL_JUCE_CONFIG
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    # MP3 is read through libmpg123 (src/audiofiles), which removes the encoder's
    # delay and padding; JUCE's own reader decodes them as audio.
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XSHM=1
    JUCE_USE_XCURSOR=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    $<$<CONFIG:Debug>:DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)

function(tarnwell_module_sources out_var)
    set(sources)
    foreach(module IN LISTS ARGN)
        list(APPEND sources "${JUCE_MODULES_DIR}/${module}/${module}.cpp")
    endforeach()
    set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

function(tarnwell_module_flags out_var)
    set(flags)
    foreach(module IN LISTS ARGN)
        list(APPEND flags JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    set(${out_var} ${flags} PARENT_SCOPE)
endfunction()

tarnwell_module_sources(headless_sources ${TARNWELL_HEADLESS_MODULES})
tarnwell_module_flags(headless_flags ${TARNWELL_HEADLESS_MODULES})
add_library(tarnwell_juce_headless STATIC ${headless_sources})
target_include_directories(tarnwell_juce_headless SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
target_compile_definitions(tarnwell_juce_headless PUBLIC ${TARNWELL_JUCE_CONFIG} ${headless_flags})
target_compile_options(tarnwell_juce_headless PRIVATE -w)
target_link_libraries(tarnwell_juce_headless PUBLIC PkgConfig::TARNWELL_CODECS Threads::Threads ${CMAKE_DL_LIBS} rt)

tarnwell_module_sources(gui_sources ${TARNWELL_GUI_MODULES})
tarnwell_module_flags(gui_flags ${TARNWELL_GUI_MODULES})
add_library(tarnwell_juce_gui STATIC ${gui_sources})
target_compile_definitions(tarnwell_juce_gui PUBLIC ${gui_flags})
target_compile_options(tarnwell_juce_gui PRIVATE -w)
target_link_libraries(tarnwell_juce_gui PUBLIC tarnwell_juce_headless PkgConfig::TARNWELL_GUI_DEPS)
