# Build recognition, the game's resolution file and the projection fix need
# no Windows API: both builds, tested natively.
add_library(nexil_game_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GameConfigFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProjectionFix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionDetection.cpp)
target_link_libraries(nexil_game_core PUBLIC nexil_common nexil_sdk)
nexil_module_link(nexil_game_core)

if(NEXIL_WINDOWS)
  # The widescreen service over the device context.
  add_library(nexil_game STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CWidescreen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VideoMode.cpp)
  target_link_libraries(nexil_game PUBLIC nexil_game_core nexil_sdk shell32)
  nexil_module_link(nexil_game)
endif()
