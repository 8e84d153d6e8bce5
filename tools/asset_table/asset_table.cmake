# The build-time generator of embedded file tables, and
#   marlin_embed_assets(OUT_VAR FUNCTION_NAME INPUT_FOLDER [WRITTEN_BY...])
# which generates a source defining
#   const marlin::config::EmbeddedAssetTable& marlin::generated::FUNCTION_NAME();
# from every file under INPUT_FOLDER and sets OUT_VAR to its path. The
# generator takes only the few core sources it needs, so the core itself can
# carry generated tables.
# WRITTEN_BY names what writes INPUT_FOLDER during the build (a target and
# the file it touches when done); the table is then made again after it.
# Such a folder is not listed when configuring: its files are only there
# after the first build, and a listing made before it would differ at the
# next build and make it configure again. Without them the folder is a
# source folder and its files are the table's inputs.
add_executable(asset_table_gen
    ${CMAKE_SOURCE_DIR}/tools/asset_table/asset_table_gen.cpp
    ${CMAKE_SOURCE_DIR}/core/config/asset_index.cpp
    ${CMAKE_SOURCE_DIR}/core/crypto/sha256.cpp
    ${CMAKE_SOURCE_DIR}/core/crypto/base64.cpp
    ${CMAKE_SOURCE_DIR}/core/crypto/hex.cpp
    ${CMAKE_SOURCE_DIR}/core/crypto/sodium_init.cpp)
target_include_directories(asset_table_gen PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(asset_table_gen PRIVATE ${MARLIN_WARNINGS})
target_link_libraries(asset_table_gen PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto PkgConfig::SODIUM)

function(marlin_embed_assets out_var function_name input_folder)
    set(inputs)
    if(NOT ARGN)
        file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${input_folder}/*)
    endif()
    set(output ${CMAKE_BINARY_DIR}/generated/assets/${function_name}.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/assets
        COMMAND asset_table_gen ${input_folder} ${output} ${function_name}
        DEPENDS asset_table_gen ${inputs} ${ARGN}
        COMMENT "Embedding ${input_folder} as ${function_name}"
        VERBATIM)
    set(${out_var} ${output} PARENT_SCOPE)
endfunction()
