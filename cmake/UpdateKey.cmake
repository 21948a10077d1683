# UPDATE_KEY=PUBFILE: the vendor's PEM public key goes into a program as the RCDATA resource
# UPDATE_KEY, so that the key can be read back from the exe. Such a program applies only
# archives that key signed for its version.
#
# Anyone can read the resource back, so the file must be one P-256 public key and nothing else
# (a file that also holds the private key would ship it), and what is built in is that key as
# openssl writes it anew, never the file as given.
set(UPDATE_KEY "" CACHE FILEPATH "PEM public key (P-256) that Setup.exe and dtool.exe require archives to be signed with")

set(_qu_key_pem ${CMAKE_BINARY_DIR}/UpdateKey.pem)
set(_qu_key_rc ${CMAKE_BINARY_DIR}/UpdateKey.rc)

# A refused key leaves nothing of an earlier one to build in.
macro(_qu_refuse_key why)
    file(REMOVE ${_qu_key_pem} ${_qu_key_pem}.new ${_qu_key_rc} ${_qu_key_rc}.new)
    message(FATAL_ERROR "UPDATE_KEY: ${UPDATE_KEY} ${why}")
endmacro()

if(NOT UPDATE_KEY)
    file(REMOVE ${_qu_key_pem} ${_qu_key_rc})
else()
    if(NOT EXISTS "${UPDATE_KEY}")
        _qu_refuse_key("does not exist")
    endif()
    # A changed key file is checked again before the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${UPDATE_KEY}")
    # Text stops at a zero byte: whatever follows one would go unread by the pattern below.
    file(READ "${UPDATE_KEY}" _qu_key_hex HEX)
    if(_qu_key_hex MATCHES "^(..)*00")
        _qu_refuse_key("must hold exactly one PEM public key (-----BEGIN PUBLIC KEY-----) and nothing else: no private key, no second key, no other text")
    endif()
    file(READ "${UPDATE_KEY}" _qu_key_text)
    string(STRIP "${_qu_key_text}" _qu_key_text)
    if(NOT _qu_key_text MATCHES
       "^-----BEGIN PUBLIC KEY-----[\r\n]+[A-Za-z0-9+/=\r\n]+-----END PUBLIC KEY-----$")
        _qu_refuse_key("must hold exactly one PEM public key (-----BEGIN PUBLIC KEY-----) and nothing else: no private key, no second key, no other text")
    endif()
    find_program(OPENSSL_COMMAND openssl)
    if(NOT OPENSSL_COMMAND)
        _qu_refuse_key("cannot be checked: the openssl command is missing")
    endif()
    execute_process(COMMAND ${OPENSSL_COMMAND} pkey -pubin -in ${UPDATE_KEY} -text_pub -noout
                    RESULT_VARIABLE _qu_failed OUTPUT_VARIABLE _qu_key_described ERROR_QUIET)
    if(_qu_failed OR NOT _qu_key_described MATCHES "ASN1 OID: prime256v1")
        _qu_refuse_key("is no ECDSA public key on the named curve P-256 (prime256v1)")
    endif()
    # openssl reads the key and ignores what follows it inside the block (a private key's DER
    # appended, say): the block must hold the one structure alone.
    execute_process(COMMAND ${OPENSSL_COMMAND} asn1parse -in ${UPDATE_KEY}
                    RESULT_VARIABLE _qu_failed OUTPUT_VARIABLE _qu_key_parsed ERROR_QUIET)
    string(REGEX MATCHALL "d=0" _qu_key_tops "${_qu_key_parsed}")
    list(LENGTH _qu_key_tops _qu_key_tops)
    if(_qu_failed OR NOT _qu_key_tops EQUAL 1)
        _qu_refuse_key("must hold exactly one PEM public key (-----BEGIN PUBLIC KEY-----) and nothing else: no private key, no second key, no other text")
    endif()
    # The uncompressed point is the one form the programs read.
    execute_process(COMMAND ${OPENSSL_COMMAND} pkey -pubin -in ${UPDATE_KEY} -ec_conv_form uncompressed
                            -outform PEM -out ${_qu_key_pem}.new
                    RESULT_VARIABLE _qu_failed ERROR_QUIET)
    if(_qu_failed)
        _qu_refuse_key("cannot be written anew by openssl")
    endif()
    # Copied only when it changed, so that a new configure does not rebuild the programs.
    file(COPY_FILE ${_qu_key_pem}.new ${_qu_key_pem} ONLY_IF_DIFFERENT)
    file(WRITE ${_qu_key_rc}.new "UPDATE_KEY RCDATA \"${_qu_key_pem}\"\n")
    file(COPY_FILE ${_qu_key_rc}.new ${_qu_key_rc} ONLY_IF_DIFFERENT)
    file(REMOVE ${_qu_key_pem}.new ${_qu_key_rc}.new)
    message(STATUS "The Windows programs carry the update key ${UPDATE_KEY}")
endif()

function(qu_update_key target)
    if(NOT WIN32 OR NOT UPDATE_KEY)
        return()
    endif()
    set_source_files_properties(${_qu_key_rc} PROPERTIES OBJECT_DEPENDS ${_qu_key_pem})
    target_sources(${target} PRIVATE ${_qu_key_rc})
endfunction()
