# A build in batches (MARLIN_UNITY_BUILD) lends each file what the files
# before it in its batch include and declare, so a missing include goes
# unseen there. Every file is proven to compile on its own somewhere:
# - the sources of core/ and app/ by the release build, which compiles file
#   by file, with and without the test hooks (the benchmarks' copy of the
#   core has them);
# - the sources of the tests, tools, fuzzers and benchmarks by a tree with
#   MARLIN_UNITY_BUILD_TESTS off (the debug preset), which compiles their
#   targets file by file while the core stays in batches;
# - a header by the source of the same name in its folder when that source
#   includes it first; every other header by a unit of its own that includes
#   it and nothing else, in the target marlin_compile_alone (with the flags
#   of the target that builds the header's folder, or of the one a folder
#   names with the global property MARLIN_COMPILE_ALONE_TARGET_<folder as a
#   C name>).

function(marlin_collect_targets out dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        marlin_collect_targets(sub_targets ${sub})
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether `source` begins with the include of `header` (both below the
# source root), before any other directive.
function(marlin_includes_first out source header)
    set(${out} FALSE PARENT_SCOPE)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${source})
        return()
    endif()
    file(STRINGS ${CMAKE_SOURCE_DIR}/${source} directive REGEX "^[ \t]*#" LIMIT_COUNT 1)
    if(NOT directive MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        return()
    endif()
    set(named ${CMAKE_MATCH_1})
    get_filename_component(folder ${source} DIRECTORY)
    foreach(candidate ${named} ${folder}/${named} tests/${named})
        if(candidate STREQUAL header)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

function(marlin_compile_alone_target)
    # The units are targets of this folder: the test framework's targets
    # must be known here too, not only in tests/.
    find_package(GTest REQUIRED)
    set(root ${CMAKE_SOURCE_DIR})
    set(units_dir ${CMAKE_BINARY_DIR}/compile-alone)
    marlin_collect_targets(targets ${root})

    # Which target compiles which folder; the targets of the tests, tools,
    # fuzzers and benchmarks (none of whose sources is the program's) go
    # file by file when asked to.
    set(compiling "")
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(program_sources FALSE)
        foreach(source ${sources})
            if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.cpp$")
                continue()
            endif()
            get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
            string(FIND "${source}" "${CMAKE_BINARY_DIR}/" generated)
            string(FIND "${source}" "${root}/" ours)
            if(NOT generated EQUAL -1 OR NOT ours EQUAL 0)
                continue()
            endif()
            file(RELATIVE_PATH relative ${root} ${source})
            if(relative MATCHES "^(core|app)/")
                set(program_sources TRUE)
            endif()
            get_filename_component(folder ${relative} DIRECTORY)
            string(MAKE_C_IDENTIFIER "${folder}" folder_id)
            if(NOT DEFINED folder_target_${folder_id})
                set(folder_target_${folder_id} ${target})
            endif()
        endforeach()
        if(NOT program_sources AND NOT MARLIN_UNITY_BUILD_TESTS)
            set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
        endif()
        list(APPEND compiling ${target})
    endforeach()

    # One unit per header that no source of its name includes first.
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS
        ${root}/core/*.hpp ${root}/app/*.hpp ${root}/tests/*.hpp ${root}/tools/*.hpp ${root}/fuzz/*.hpp
        ${root}/bench/*.hpp)
    set(unit_count 0)
    foreach(header ${headers})
        file(RELATIVE_PATH relative ${root} ${header})
        if(relative MATCHES "(^|/)node_modules/")
            continue()
        endif()
        get_filename_component(folder ${relative} DIRECTORY)
        string(MAKE_C_IDENTIFIER "${folder}" folder_id)
        if(NOT DEFINED folder_target_${folder_id})
            # A folder this tree builds nothing of (the fuzzers of a tree
            # without them).
            continue()
        endif()
        string(REGEX REPLACE "\\.hpp$" ".cpp" namesake ${relative})
        marlin_includes_first(proven ${namesake} ${relative})
        if(proven)
            continue()
        endif()
        get_property(target GLOBAL PROPERTY MARLIN_COMPILE_ALONE_TARGET_${folder_id})
        if(NOT target)
            set(target ${folder_target_${folder_id}})
        endif()
        set(unit ${units_dir}/${relative}.cpp)
        set(text "#include \"${relative}\"\n")
        if(EXISTS ${unit})
            file(READ ${unit} old)
        else()
            set(old "")
        endif()
        if(NOT old STREQUAL text)
            file(WRITE ${unit} "${text}")
        endif()
        list(APPEND alone_${target} ${unit})
        math(EXPR unit_count "${unit_count} + 1")
    endforeach()

    add_custom_target(marlin_compile_alone)
    foreach(target ${compiling})
        if(NOT alone_${target})
            continue()
        endif()
        add_library(${target}_alone OBJECT EXCLUDE_FROM_ALL ${alone_${target}})
        # The target's own settings, and what it links for the rest (so the
        # libraries' headers stay system headers, as in the target).
        set_target_properties(${target}_alone PROPERTIES UNITY_BUILD OFF)
        foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES LINK_LIBRARIES)
            get_target_property(value ${target} ${property})
            if(value)
                set_property(TARGET ${target}_alone PROPERTY ${property} "${value}")
            endif()
        endforeach()
        target_include_directories(${target}_alone PRIVATE ${root})
        target_compile_options(${target}_alone PRIVATE -g0)
        # The target's own build makes the headers it depends on (the error
        # codes, the embedded tables) before these compile.
        add_dependencies(${target}_alone ${target})
        add_dependencies(marlin_compile_alone ${target}_alone)
    endforeach()
endfunction()
