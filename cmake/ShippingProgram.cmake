# A program that a vendor ships: no debug sections (the static runtime alone brings over half a
# megabyte of them), no name demangler on Windows, and on Linux no C++ runtime to install beside it.
# The loader's DependentLoadFlags (System32 only for the DLLs a program imports) would belong in
# the PE load configuration, but GNU ld 2.40 never fills that data directory, not even when
# _load_config_used is defined; the programs restrict the search first thing at start instead.
function(qu_shipping_program target)
    target_link_options(${target} PRIVATE -s)
    if(WIN32)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/win32/runtime/TerminateHandler.cpp)
    else()
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
endfunction()
