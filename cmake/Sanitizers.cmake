# Sanitizer builds instrument everything, JUCE included, so that reports point
# at the real culprit rather than at uninstrumented library code.
if(TARNWELL_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(TARNWELL_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(TARNWELL_SANITIZE STREQUAL "fuzzer")
    add_compile_options(-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address)
elseif(TARNWELL_SANITIZE)
    message(FATAL_ERROR "TARNWELL_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()
