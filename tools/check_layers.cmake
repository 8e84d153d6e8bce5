# Fails when a file of a core target includes a header of a folder the target
# does not link. Run by the build before the target is compiled:
#   cmake -DNAME=<target> -DDIRS=<folder;...> -DALLOWED=<folder;...> -DROOT=<source dir> -DSTAMP=<file>
#         [-DFILES=<file;...>] -P check_layers.cmake
# DIRS are the target's own folders below core/ (e.g. "platform;platform/linux"),
# ALLOWED the folders of the targets it links. Folders are compared whole: a
# nested folder with a target of its own is not part of its parent's. FILES
# are further files held to the same rule (a program outside core/ that
# links some core targets: a fuzzer).
cmake_minimum_required(VERSION 3.25)
set(problems "")
set(checked ${FILES})
foreach(dir ${DIRS})
    file(GLOB files ${ROOT}/core/${dir}/*.cpp ${ROOT}/core/${dir}/*.hpp)
    list(APPEND checked ${files})
endforeach()
foreach(file ${checked})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"core/")
    foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"core/(.*)/[^/\"]*\".*" "\\1" folder "${line}")
        if(NOT folder IN_LIST DIRS AND NOT folder IN_LIST ALLOWED)
            file(RELATIVE_PATH rel ${ROOT} ${file})
            string(APPEND problems "\n  ${rel}: core/${folder}/ belongs to no target that ${NAME} links")
        endif()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "layer check failed:${problems}")
endif()
file(TOUCH ${STAMP})
