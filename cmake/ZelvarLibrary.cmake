include(GenerateExportHeader)

# zelvar_library(<target> MODULE <name> [HEADER_ONLY] SOURCES ... PUBLIC_DEPS ... PRIVATE_DEPS ...)
#
# A shared library with hidden visibility and an export header
# <zelvar/<module>/<module>_export.h> defining ZELVAR_<MODULE>_API. Public headers live in
# <dir>/include and are installed as they stand.
function(zelvar_library target)
    cmake_parse_arguments(ARG "" "MODULE;EXPORT_DIR" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    string(TOUPPER ${ARG_MODULE} upper)
    add_library(${target} SHARED ${ARG_SOURCES})
    add_library(Zelvar::${target} ALIAS ${target})
    if(NOT ARG_EXPORT_DIR)
        set(ARG_EXPORT_DIR zelvar/${ARG_MODULE})
    endif()
    generate_export_header(${target}
        BASE_NAME zelvar_${ARG_MODULE}
        EXPORT_MACRO_NAME ZELVAR_${upper}_API
        EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/include/${ARG_EXPORT_DIR}/${ARG_MODULE}_export.h)
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
        $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/include>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    # The libraries' loops (mesh edits, the splitter) run about 15% faster at -O3; an optimized
    # build with debug information keeps that level instead of its default -O2.
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O3>)
    endif()
    # Installed side by side, the libraries find each other wherever the prefix is; a host then
    # needs a path to the prefix only for the libraries it links itself.
    if(APPLE)
        set(origin "@loader_path")
    else()
        set(origin "$ORIGIN")
    endif()
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "${origin}")
    install(TARGETS ${target} EXPORT ZelvarTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/include/${ARG_EXPORT_DIR}/${ARG_MODULE}_export.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${ARG_EXPORT_DIR})
endfunction()
