# Warning flags for the project's own code (never for JUCE). The floating-point
# flags travel with the DSP layer (src/CMakeLists.txt).
add_library(tarnwell_flags INTERFACE)
target_compile_options(tarnwell_flags INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
