# The build step that holds code to the layer rule (tools/check_layers.cmake):
# the folders DIRS below core/ and the further FILES may include headers of
# their own folders and of the modules DEPS only. Sets <stamp_var> to the
# step's output, which the checked target lists among its sources, and
# <targets_var> to the targets of DEPS. DEPENDS: the files whose change
# makes the check run again (FILES always do).
function(marlin_layer_check name stamp_var targets_var)
    cmake_parse_arguments(PARSE_ARGV 3 L "" "CALLER;COMMENT" "DIRS;FILES;DEPS;DEPENDS")
    set(allowed "")
    set(targets "")
    foreach(dep ${L_DEPS})
        get_property(dep_dirs GLOBAL PROPERTY MARLIN_MODULE_DIRS_${dep})
        if(NOT dep_dirs)
            message(FATAL_ERROR "${L_CALLER}: declare the module ${dep} before it")
        endif()
        list(APPEND allowed ${dep_dirs})
        list(APPEND targets marlin_${dep})
    endforeach()
    set(stamp ${CMAKE_BINARY_DIR}/layers/${name}.checked)
    add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DNAME=${name} "-DDIRS=${L_DIRS}" "-DALLOWED=${allowed}" "-DFILES=${L_FILES}"
                -DROOT=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/tools/check_layers.cmake
        DEPENDS ${L_DEPENDS} ${L_FILES} ${CMAKE_SOURCE_DIR}/tools/check_layers.cmake
        COMMENT "${L_COMMENT}"
        VERBATIM)
    set(${stamp_var} ${stamp} PARENT_SCOPE)
    set(${targets_var} ${targets} PARENT_SCOPE)
endfunction()

# One static library per folder of core/, named marlin_<name>:
#
#   marlin_module(<name> [DIR <folder below core/>] [SUBDIRS <nested folder>...]
#                 [DEPS <module>...] [LIBS <external target>...])
#
# DIR defaults to <name>; SUBDIRS are nested folders compiled into the same
# target (platform's linux/ implementations). DEPS are the modules whose
# headers the folder includes, linked PRIVATE; declare them first. Before the
# target compiles, tools/check_layers.cmake fails the build when a file of
# the folder includes a header of a folder it does not link.
function(marlin_module name)
    cmake_parse_arguments(PARSE_ARGV 1 M "" "DIR" "SUBDIRS;DEPS;LIBS")
    if(NOT M_DIR)
        set(M_DIR ${name})
    endif()
    set(dirs ${M_DIR})
    foreach(sub ${M_SUBDIRS})
        list(APPEND dirs ${M_DIR}/${sub})
    endforeach()
    set(sources "")
    set(files "")
    foreach(dir ${dirs})
        file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/${dir}/*.cpp)
        file(GLOB dir_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/${dir}/*.hpp)
        list(APPEND sources ${dir_sources})
        list(APPEND files ${dir_sources} ${dir_headers})
    endforeach()
    marlin_layer_check(${name} stamp dep_targets DIRS ${dirs} DEPS ${M_DEPS} DEPENDS ${files}
                       CALLER "marlin_module(${name})" COMMENT "Checking the includes of core/${M_DIR}")
    add_library(marlin_${name} STATIC ${sources} ${stamp} ${MARLIN_MODULE_EXTRA_SOURCES_${name}})
    target_include_directories(marlin_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(marlin_${name} PRIVATE ${MARLIN_WARNINGS})
    target_link_libraries(marlin_${name} PRIVATE ${dep_targets} PUBLIC ${M_LIBS})
    if(MARLIN_TEST_BUILD)
        target_compile_definitions(marlin_${name} PUBLIC MARLIN_TEST_BUILD=1)
    endif()
    set_property(GLOBAL PROPERTY MARLIN_MODULE_DIRS_${name} ${dirs})
    set_property(GLOBAL APPEND PROPERTY MARLIN_MODULES ${name})
    foreach(dir ${dirs})
        set_property(GLOBAL APPEND PROPERTY MARLIN_MODULE_FOLDERS ${dir})
        set_property(GLOBAL PROPERTY MARLIN_MODULE_OF_${dir} ${name})
    endforeach()
endfunction()

# Every folder of core/ that holds code must belong to a module: a folder
# added without its marlin_module() call would otherwise not be built at all.
function(marlin_check_every_folder_has_a_module)
    get_property(known GLOBAL PROPERTY MARLIN_MODULE_FOLDERS)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/*.cpp ${CMAKE_SOURCE_DIR}/core/*.hpp)
    foreach(file ${all})
        get_filename_component(dir ${file} DIRECTORY)
        file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR}/core ${dir})
        if(NOT dir IN_LIST known)
            message(FATAL_ERROR "core/${dir}/ belongs to no target: add marlin_module(...) for it in CMakeLists.txt")
        endif()
    endforeach()
endfunction()
