if(NEXIL_WINDOWS)

# The module the game loads as its ddraw.dll.
add_library(ddraw SHARED DllMain.cpp Exports.cpp ddraw.def)
set_target_properties(ddraw PROPERTIES PREFIX "" OUTPUT_NAME ddraw)
target_link_libraries(ddraw PRIVATE nexil_common)
target_link_options(ddraw PRIVATE -Wl,--enable-stdcall-fixup)

# nexil_assets/ beside the DLL, copied again only when an asset changes, so
# that what the test bed puts in place of effect sources (scripts/pack-effects)
# survives builds that change no asset.
file(GLOB_RECURSE NEXIL_ASSET_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/nexil_assets.stamp
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets ${NEXIL_BIN_DIR}/nexil_assets
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/nexil_assets.stamp
  DEPENDS ${NEXIL_ASSET_FILES}
  COMMENT "Assembling nexil_assets")
add_custom_target(nexil_assets ALL DEPENDS ${CMAKE_BINARY_DIR}/nexil_assets.stamp)
add_dependencies(ddraw nexil_assets)

# What a player copies beside the game.
install(TARGETS ddraw RUNTIME DESTINATION . LIBRARY DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION nexil_assets)
endif()
