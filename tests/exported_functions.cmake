# read_exported_functions(<library> <out-var>): the demangled names of the functions that the
# shared library exports (defined text symbols, weak ones included), one list entry each.
function(read_exported_functions library out)
    execute_process(COMMAND nm -DC --defined-only ${library}
        OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "nm failed on ${library}")
    endif()
    string(REPLACE "\n" ";" lines "${symbols}")
    set(functions "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-f]+ [TW] (.*)$")
            list(APPEND functions "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${out} "${functions}" PARENT_SCOPE)
endfunction()
