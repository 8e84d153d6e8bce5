# Installs the build into an empty prefix and checks what a user gets: the
# program, its desktop entry and icon, and the notices text the About dialog
# names, the same as the text the program carries. With NINJA (the build's
# Ninja) it also checks that a tree which built only the program installs:
# every file the install copies from the build tree is made on the way to
# the program.
#   cmake -DBUILD=<build dir> -DPREFIX=<dir> -DNOTICES=<built notices> -DDOCDIR=<share/doc/...>
#         [-DNINJA=<ninja> -DPROGRAM=<program target>] -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
set(problems "")
if(NINJA)
    execute_process(COMMAND ${NINJA} -C ${BUILD} -t commands ${PROGRAM}
        RESULT_VARIABLE result OUTPUT_VARIABLE program_commands ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ninja -t commands ${PROGRAM} failed (${result}):\n${error}")
    endif()
    file(GLOB_RECURSE scripts ${BUILD}/cmake_install.cmake)
    foreach(script ${scripts})
        file(STRINGS ${script} rules REGEX "file\\(INSTALL ")
        foreach(rule ${rules})
            string(REGEX MATCHALL "\"/[^\"]+\"" copied "${rule}")
            foreach(file ${copied})
                string(REPLACE "\"" "" file "${file}")
                string(FIND "${file}" "${BUILD}/" at)
                if(NOT at EQUAL 0)
                    continue()
                endif()
                file(RELATIVE_PATH relative ${BUILD} ${file})
                if(relative STREQUAL PROGRAM)
                    continue()
                endif()
                # The command that writes the file; none for a file the
                # configuration wrote, which every tree has.
                execute_process(COMMAND ${NINJA} -C ${BUILD} -t commands -s ${relative}
                    RESULT_VARIABLE result OUTPUT_VARIABLE command ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
                if(result EQUAL 0 AND command)
                    string(FIND "${program_commands}" "${command}" made)
                    if(made EQUAL -1)
                        string(APPEND problems "\n  ${relative} is installed but not made when only ${PROGRAM} is built")
                    endif()
                endif()
            endforeach()
        endforeach()
    endforeach()
endif()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}${problems}")
endif()
foreach(file bin/l2-marlin-launcher share/applications/l2-marlin-launcher.desktop
             share/icons/hicolor/256x256/apps/l2-marlin-launcher.png ${DOCDIR}/THIRD_PARTY_NOTICES.txt)
    if(NOT EXISTS ${PREFIX}/${file})
        string(APPEND problems "\n  ${file} is not installed")
    endif()
endforeach()
if(EXISTS ${PREFIX}/${DOCDIR}/THIRD_PARTY_NOTICES.txt)
    file(SHA256 ${PREFIX}/${DOCDIR}/THIRD_PARTY_NOTICES.txt installed)
    file(SHA256 ${NOTICES} built)
    if(NOT installed STREQUAL built)
        string(APPEND problems "\n  the installed THIRD_PARTY_NOTICES.txt differs from ${NOTICES}")
    endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
if(problems)
    message(FATAL_ERROR "install into ${PREFIX}:${problems}")
endif()
