# qm_pack_bundles(<target> ASSETS <dir> CONFIG <json> OUTPUT <dir> [KEY_FILE <file>])
# Packs a folder of assets into bundles with quillmarsh-pack at build time. The target is built
# by default; the cipher key comes from KEY_FILE (a build setting, never a source literal).
function(qm_pack_bundles target)
  cmake_parse_arguments(ARG "" "ASSETS;CONFIG;OUTPUT;KEY_FILE" "" ${ARGN})
  if(NOT ARG_ASSETS OR NOT ARG_CONFIG OR NOT ARG_OUTPUT)
    message(FATAL_ERROR "qm_pack_bundles: ASSETS, CONFIG and OUTPUT are required")
  endif()
  file(GLOB_RECURSE _inputs CONFIGURE_DEPENDS ${ARG_ASSETS}/*)
  set(_key_args)
  set(_key_deps)
  if(ARG_KEY_FILE)
    set(_key_args --key-file ${ARG_KEY_FILE})
    set(_key_deps ${ARG_KEY_FILE})
  endif()
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.packed)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND quillmarsh-pack --quiet --assets ${ARG_ASSETS} --config ${ARG_CONFIG}
            --out ${ARG_OUTPUT} ${_key_args}
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS quillmarsh-pack ${ARG_CONFIG} ${_inputs} ${_key_deps}
    COMMENT "Packing bundles into ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${_stamp})
endfunction()
