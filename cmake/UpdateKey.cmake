# UPDATE_KEY=PUBFILE: the vendor's PEM public key goes into a program as the RCDATA resource
# UPDATE_KEY, so that the key can be read back from the exe. Such a program applies only
# archives that key signed for its version.
set(UPDATE_KEY "" CACHE FILEPATH "PEM public key (P-256) that Setup.exe and dtool.exe require archives to be signed with")

if(UPDATE_KEY)
    if(NOT EXISTS "${UPDATE_KEY}")
        message(FATAL_ERROR "UPDATE_KEY: ${UPDATE_KEY} does not exist")
    endif()
    file(READ "${UPDATE_KEY}" _qu_key_text)
    if(NOT _qu_key_text MATCHES "-----BEGIN PUBLIC KEY-----")
        message(FATAL_ERROR "UPDATE_KEY: ${UPDATE_KEY} is no PEM public key")
    endif()
    message(STATUS "The Windows programs carry the update key ${UPDATE_KEY}")
endif()

function(qu_update_key target)
    if(NOT WIN32 OR NOT UPDATE_KEY)
        return()
    endif()
    set(rc ${CMAKE_BINARY_DIR}/UpdateKey.rc)
    file(TO_CMAKE_PATH "${UPDATE_KEY}" key)
    file(WRITE ${rc}.in "UPDATE_KEY RCDATA \"${key}\"\n")
    configure_file(${rc}.in ${rc} COPYONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${UPDATE_KEY}")
    target_sources(${target} PRIVATE ${rc})
endfunction()
