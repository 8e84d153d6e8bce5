# Installs the build into an empty prefix and checks what a user gets: the
# program, its desktop entry and icon, and the notices text the About dialog
# names, the same as the text the program carries.
#   cmake -DBUILD=<build dir> -DPREFIX=<dir> -DNOTICES=<built notices> -DDOCDIR=<share/doc/...> -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()
set(problems "")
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
