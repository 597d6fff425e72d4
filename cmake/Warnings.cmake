# The warning flags for our own code: the framework's recommended set where it is there,
# and -Wall -Wextra -Wshadow everywhere (the DSP and its tests build without the framework).
set(SARVOKFX_WARNING_FLAGS -Wall -Wextra -Wshadow)

if(SARVOKFX_WERROR)
    list(APPEND SARVOKFX_WARNING_FLAGS -Werror)
endif()

function(sarvokfx_warning_flags out)
    set(flags ${SARVOKFX_WARNING_FLAGS})

    if(TARGET juce::juce_recommended_warning_flags)
        list(PREPEND flags "$<TARGET_PROPERTY:juce::juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>")
    endif()

    set(${out} ${flags} PARENT_SCOPE)
endfunction()

# Every source of a target that holds only our code.
function(sarvokfx_warnings target)
    sarvokfx_warning_flags(flags)
    target_compile_options(${target} PRIVATE ${flags})
endfunction()

# Only these sources of a target that also compiles the framework's modules.
function(sarvokfx_warnings_for_sources)
    sarvokfx_warning_flags(flags)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()
