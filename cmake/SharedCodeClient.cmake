# Lets an executable link the plug-in's shared code (the very code hosts load) with the
# same JUCE configuration, without compiling the JUCE modules a second time.
function(sarvokfx_link_shared_code target)
    target_link_libraries(${target} PRIVATE SarvokFX)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:SarvokFX,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:SarvokFX,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:SarvokFX,COMPILE_OPTIONS>)
endfunction()
