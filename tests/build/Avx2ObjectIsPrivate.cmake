# Code compiled for AVX2 (the source files named *Avx2.cpp) must not export
# an inline function or template instance that the linker could merge with
# a baseline copy from another object: it would then run AVX2 instructions
# on processors without them. Such an object may define global symbols only
# for its entry points (names containing "Avx2" or "avx2"), and nothing weak.
#
# Run as: cmake -DNM=<nm> -DOBJECTS=<object list> -P Avx2ObjectIsPrivate.cmake

set (checked 0)
foreach (object IN LISTS OBJECTS)
    if (NOT object MATCHES "Avx2\\.cpp\\.o(bj)?$")
        continue ()
    endif ()
    math (EXPR checked "${checked} + 1")

    execute_process (COMMAND "${NM}" -C --defined-only "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
    if (NOT result EQUAL 0)
        message (FATAL_ERROR "${NM} failed on ${object}")
    endif ()

    string (REPLACE "\n" ";" lines "${symbols}")
    foreach (line IN LISTS lines)
        if (line MATCHES "^[0-9a-fA-F]* +([A-Za-z]) +(.*)$")
            set (kind "${CMAKE_MATCH_1}")
            set (name "${CMAKE_MATCH_2}")
            if (kind MATCHES "^[WwVvu]$")
                message (FATAL_ERROR "weak symbol in ${object}: ${name}")
            endif ()
            if (kind MATCHES "^[A-Z]$" AND NOT name MATCHES "[Aa]vx2")
                message (FATAL_ERROR "global symbol other than an entry point in ${object}: ${name}")
            endif ()
        endif ()
    endforeach ()
endforeach ()

if (checked EQUAL 0)
    message (FATAL_ERROR "no *Avx2 object among: ${OBJECTS}")
endif ()
message (STATUS "${checked} AVX2 object(s) export only their entry points")
