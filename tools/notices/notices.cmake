# The third-party notices: the web UI's runtime packages from its lock file,
# and the Debian packages of everything the core is compiled and linked
# with. The program embeds the text (core/lib/third_party_notices.cpp) and
# installs it as THIRD_PARTY_NOTICES.txt. Included after every core target
# exists: their external libraries are what the text lists.

add_library(marlin_notices_text STATIC ${CMAKE_CURRENT_LIST_DIR}/notices.cpp)
target_include_directories(marlin_notices_text PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(marlin_notices_text PRIVATE ${MARLIN_WARNINGS})
target_link_libraries(marlin_notices_text PRIVATE marlin_text nlohmann_json::nlohmann_json)
add_executable(marlin_notices_gen ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_compile_options(marlin_notices_gen PRIVATE ${MARLIN_WARNINGS})
target_link_libraries(marlin_notices_gen PRIVATE marlin_notices_text nlohmann_json::nlohmann_json)

# The files of the external libraries the core targets link, walked through
# the imported targets they name.
function(marlin_notice_linked_files out)
    get_property(modules GLOBAL PROPERTY MARLIN_MODULES)
    set(queue)
    foreach(module ${modules})
        get_target_property(libraries marlin_${module} LINK_LIBRARIES)
        if(libraries)
            list(APPEND queue ${libraries})
        endif()
    endforeach()
    set(seen)
    set(files)
    while(queue)
        list(POP_FRONT queue item)
        if(item IN_LIST seen OR item MATCHES "^marlin_" OR item MATCHES "^\\$<")
            continue()
        endif()
        list(APPEND seen ${item})
        if(TARGET ${item})
            foreach(property IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_NOCONFIG)
                get_target_property(location ${item} ${property})
                if(location)
                    list(APPEND files ${location})
                    break()
                endif()
            endforeach()
            get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
            if(interface)
                list(APPEND queue ${interface})
            endif()
        elseif(IS_ABSOLUTE "${item}" AND EXISTS "${item}")
            list(APPEND files ${item})
        endif()
    endwhile()
    # nlohmann-json has no library: it is compiled into the program.
    list(APPEND files ${nlohmann_json_CONFIG})
    # The C and C++ runtime every program of this compiler links.
    foreach(runtime libstdc++.so.6 libgcc_s.so.1 libc.so.6)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
            list(APPEND files ${path})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES files)
    list(SORT files)
    set(${out} ${files} PARENT_SCOPE)
endfunction()

marlin_notice_linked_files(MARLIN_NOTICE_LINKED)
set(MARLIN_NOTICES ${CMAKE_BINARY_DIR}/THIRD_PARTY_NOTICES.txt)
set(MARLIN_NOTICE_DEPENDS ${CMAKE_SOURCE_DIR}/web/package-lock.json ${MARLIN_NOTICE_LINKED})
# A package upgrade changes versions and copyright files.
if(EXISTS /var/lib/dpkg/status)
    list(APPEND MARLIN_NOTICE_DEPENDS /var/lib/dpkg/status)
endif()
# The text is rewritten only when it changes, so that an unrelated package
# install does not rebuild the program; the stamp records the run.
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/generated/notices.stamp
    BYPRODUCTS ${MARLIN_NOTICES}
    COMMAND marlin_notices_gen ${MARLIN_NOTICES} ${CMAKE_SOURCE_DIR}/web/package-lock.json ${MARLIN_NOTICE_LINKED}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/generated/notices.stamp
    DEPENDS marlin_notices_gen ${MARLIN_NOTICE_DEPENDS}
    COMMENT "Writing the third-party notices"
    VERBATIM)
add_custom_target(marlin_notices DEPENDS ${CMAKE_BINARY_DIR}/generated/notices.stamp)
add_dependencies(marlin_lib marlin_notices)
set_source_files_properties(${CMAKE_SOURCE_DIR}/core/lib/third_party_notices.cpp PROPERTIES
    COMPILE_DEFINITIONS "MARLIN_NOTICES_FILE=\"${MARLIN_NOTICES}\""
    OBJECT_DEPENDS ${MARLIN_NOTICES})

include(GNUInstallDirs)
set(MARLIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/l2-marlin-launcher)
install(FILES ${MARLIN_NOTICES} DESTINATION ${MARLIN_DOC_DIR})

# The generator's own tests, and what `cmake --install` puts in a prefix.
function(marlin_notices_tests)
    if(MARLIN_TEST_PROGRAMS AND NOT "notices" IN_LIST MARLIN_TEST_PROGRAMS)
        return()
    endif()
    find_package(GTest REQUIRED)
    include(GoogleTest)
    add_executable(test_notices ${CMAKE_SOURCE_DIR}/tools/notices/notices_test.cpp)
    target_compile_options(test_notices PRIVATE ${MARLIN_WARNINGS})
    target_link_libraries(test_notices PRIVATE marlin_notices_text GTest::gtest GTest::gtest_main)
    gtest_discover_tests(test_notices DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
    set(program_graph)
    if(CMAKE_GENERATOR STREQUAL "Ninja")
        set(program_graph -DNINJA=${CMAKE_MAKE_PROGRAM} -DPROGRAM=l2-marlin-launcher)
    endif()
    add_test(NAME install_prefix
        COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-test
                -DNOTICES=${MARLIN_NOTICES} -DDOCDIR=${MARLIN_DOC_DIR} ${program_graph}
                -P ${CMAKE_SOURCE_DIR}/tools/notices/check_install.cmake)
endfunction()
