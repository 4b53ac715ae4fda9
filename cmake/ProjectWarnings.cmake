# Warning and floating-point flags for the project's own code (never for JUCE).
# -ffp-contract=off keeps every multiply and add separately rounded, so the
# processed audio has the same bits on every machine.
add_library(tarnwell_flags INTERFACE)
target_compile_options(tarnwell_flags INTERFACE
    -Wall -Wextra -Wno-missing-field-initializers
    -ffp-contract=off -fno-fast-math)
