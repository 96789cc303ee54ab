# Fails unless the library exports exactly remesh_lines and the two forms of relax_lines of its own
# code (the remesher, the relaxer and their helpers stay hidden). Instantiations of the platform's
# attribute templates are not the library's own interface and are let through.
# Run as: cmake -DLIBRARY=<path> -P exported_symbols.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../exported_functions.cmake)
read_exported_functions(${LIBRARY} lines)
set(found "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "zelvar::(detail::)?(LineRemesher|LineRelaxer|remesh_lines|relax_lines|line_component|output_line_component|intersection_closest_to_end|normalize|[a-z_]+_task|[a-z_]+_continuation)")
        continue()
    endif()
    if(line MATCHES "^zelvar::(remesh_lines\\(zelvar::RemeshingData<zelvar::BRep, 3u>&\\)|relax_lines\\(zelvar::BRep&\\)|relax_lines\\(zelvar::BRep&, zelvar::Metric<3u> const&\\))$")
        list(APPEND found "${CMAKE_MATCH_1}")
    else()
        message(FATAL_ERROR "unexpected export: ${line}")
    endif()
endforeach()
list(REMOVE_DUPLICATES found)
list(LENGTH found count)
if(NOT count EQUAL 3)
    message(FATAL_ERROR "expected the three operations, found: ${found}")
endif()
message(STATUS "exports as expected: ${found}")
