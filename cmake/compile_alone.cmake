# The target marlin_compile_alone compiles, one file at a time, what a build
# in batches (MARLIN_UNITY_BUILD) compiles together: every source of the
# tests, the tools and the fuzzers, and every header of the tree as a unit of
# its own. A batch lends each file what the files before it include and
# declare, so a missing include goes unseen there. The program's sources
# (core/, app/) and the benchmarks' are compiled file by file by the release
# build, with and without the test hooks, and are left out here.
#
# Each target T gets an object library T_alone, built only when asked for,
# with T's include folders, definitions and options (the warnings as errors
# among them); a header is compiled with the flags of the target that
# compiles the sources of its folder, or of the one a folder names with the
# global property MARLIN_COMPILE_ALONE_TARGET_<folder as a C name>. The objects are thrown away; ccache
# keeps them, so a second tree or a fresh clone compiles only what changed.

function(marlin_collect_targets out dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        marlin_collect_targets(sub_targets ${sub})
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(marlin_compile_alone_target)
    set(root ${CMAKE_SOURCE_DIR})
    set(units_dir ${CMAKE_BINARY_DIR}/compile-alone)
    marlin_collect_targets(targets ${root})

    # Which target compiles which folder, and the sources each one compiles
    # alone (a source built into two targets is compiled once).
    set(claimed "")
    set(compiling "")
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$" OR target MATCHES "_alone$")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(alone_${target} "")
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
            get_filename_component(folder ${source} DIRECTORY)
            file(RELATIVE_PATH folder ${root} ${folder})
            string(MAKE_C_IDENTIFIER "${folder}" folder_id)
            if(NOT DEFINED folder_target_${folder_id})
                set(folder_target_${folder_id} ${target})
            endif()
            if(folder MATCHES "^(core|app|bench)(/|$)" OR source IN_LIST claimed)
                continue()
            endif()
            list(APPEND claimed ${source})
            list(APPEND alone_${target} ${source})
        endforeach()
        list(APPEND compiling ${target})
    endforeach()

    # One unit per header: it includes the header and nothing else.
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS
        ${root}/core/*.hpp ${root}/app/*.hpp ${root}/tests/*.hpp ${root}/tools/*.hpp ${root}/fuzz/*.hpp
        ${root}/bench/*.hpp)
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
