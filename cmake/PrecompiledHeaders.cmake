# Precompiled headers: JUCE's module headers and the standard library, parsed
# once per set of compile flags rather than once per source file.
#
# A precompiled header holds the state of the compiler that made it, and the
# arithmetic flags of the audio rooms (-ffp-contract=off -fno-fast-math) decide
# how the inline code of JUCE's and the standard library's headers is compiled.
# So each header is made with the flags of the targets that use it, and a target
# takes over (REUSE_FROM) only the header of a target whose compile flags are
# its own: never one across sets. The core test ArithmeticFlags reads each
# header's own compile command and holds it to the flags its users need.

set(TARNWELL_PCH_STANDARD <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <limits>
    <memory> <optional> <string> <thread> <utility> <vector>)
set(TARNWELL_PCH_HEADLESS ${TARNWELL_PCH_STANDARD} <juce_core/juce_core.h> <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h> <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>)
set(TARNWELL_PCH_GUI ${TARNWELL_PCH_HEADLESS} <juce_graphics/juce_graphics.h> <juce_gui_basics/juce_gui_basics.h>)
set(TARNWELL_PCH_GUI_AUDIO ${TARNWELL_PCH_GUI} <juce_audio_utils/juce_audio_utils.h>)
set(TARNWELL_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)

# tarnwell_precompile(TARGET HEADERS...): TARGET makes a header of its own.
function(tarnwell_precompile target)
    target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()

# tarnwell_precompile_as(OWNER TARGET...): each TARGET compiles with OWNER's
# flags and takes OWNER's header.
function(tarnwell_precompile_as owner)
    foreach(target IN LISTS ARGN)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    endforeach()
endfunction()
