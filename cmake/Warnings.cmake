# Our own code builds with warnings as errors; third-party headers come in as SYSTEM
# includes through their imported targets, so their warnings stay out of the way.
function(voicedock_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wcast-align -Wimplicit-fallthrough -Wnull-dereference -Werror
        # Designated initializers leave defaulted members out on purpose.
        -Wno-missing-field-initializers)
endfunction()
