# The AVX2 voice lanes must not export an inline function or template
# instance that the linker could merge with a baseline copy from another
# object: it would then run AVX2 instructions on processors without them.
# Only the two entry points may be global, and nothing may be weak.
#
# Run as: cmake -DNM=<nm> -DOBJECTS=<object list> -P Avx2ObjectIsPrivate.cmake

set (object "")
foreach (candidate IN LISTS OBJECTS)
    if (candidate MATCHES "VoiceLanesAvx2\\.cpp\\.o(bj)?$")
        set (object "${candidate}")
    endif ()
endforeach ()
if (object STREQUAL "")
    message (FATAL_ERROR "no VoiceLanesAvx2 object among: ${OBJECTS}")
endif ()

execute_process (COMMAND "${NM}" -C --defined-only "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "${NM} failed on ${object}")
endif ()

string (REPLACE "\n" ";" lines "${symbols}")
set (allowed "kelvo::voicelanes::renderAvx2\\(|kelvo::voicelanes::avx2Available\\(")
foreach (line IN LISTS lines)
    if (line MATCHES "^[0-9a-fA-F]* +([A-Za-z]) +(.*)$")
        set (kind "${CMAKE_MATCH_1}")
        set (name "${CMAKE_MATCH_2}")
        if (kind MATCHES "^[WwVvu]$")
            message (FATAL_ERROR "weak symbol in the AVX2 object: ${name}")
        endif ()
        if (kind MATCHES "^[A-Z]$" AND NOT name MATCHES "${allowed}")
            message (FATAL_ERROR "unexpected global symbol in the AVX2 object: ${name}")
        endif ()
    endif ()
endforeach ()
message (STATUS "AVX2 object exports only its entry points")
