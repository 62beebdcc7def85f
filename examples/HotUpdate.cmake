# The example's second version, which the dev server offers as a hot update: the same assets
# with the files under update/ laid over them, packed with the same key into the hot-update
# server's layout for game version 1 on Android (the boot configuration's platform):
#   hotupdate/AssetBundles/GameVersionInfo.txt       the game version file (byte-order mark, 1)
#   hotupdate/AssetBundles/1/Android/<bundles>        the bundles and versioninfo.ab
# scripts/run serves hotupdate/ with quillmarsh-devserver --http-root.
set(_update_assets ${_out}/assets-update)
file(REMOVE_RECURSE ${_update_assets})
file(COPY ${_assets}/ DESTINATION ${_update_assets})
file(GLOB_RECURSE _update_sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/update
     ${CMAKE_CURRENT_SOURCE_DIR}/update/*)
foreach(_rel ${_update_sources})
  configure_file(update/${_rel} ${_update_assets}/${_rel} COPYONLY)
endforeach()

set(_hot ${_out}/hotupdate/AssetBundles)
file(MAKE_DIRECTORY ${_hot}/1/Android)
configure_file(GameVersionInfo.txt ${_hot}/GameVersionInfo.txt COPYONLY)

qm_pack_bundles(example_hotupdate_bundles
  ASSETS ${_update_assets}
  CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/bundles.json
  OUTPUT ${_hot}/1/Android
  KEY_FILE ${_key})
