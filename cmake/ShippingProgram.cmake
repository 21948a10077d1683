# A program that a vendor ships: no debug sections (the static runtime alone brings over half a
# megabyte of them), no name demangler on Windows, and on Linux no C++ runtime to install beside it.
function(qu_shipping_program target)
    target_link_options(${target} PRIVATE -s)
    if(WIN32)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/win32/runtime/TerminateHandler.cpp)
    else()
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
endfunction()
