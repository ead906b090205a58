# Start-up decisions that need no Windows API, in both builds.
add_library(nexil_startup_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/StartupRules.cpp)
target_link_libraries(nexil_startup_rules PUBLIC nexil_common)
nexil_module_link(nexil_startup_rules)

if(NEXIL_WINDOWS)
  # Start-up in the game's process: guard, script-engine check,
  # interceptions, bootstrap, shutdown, window procedure, scaling fix.
  add_library(nexil_startup STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Bootstrap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DisplayScaling.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameWindowProc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Interceptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Startup.cpp)
  target_link_libraries(nexil_startup PUBLIC nexil_startup_rules nexil_detour nexil_framework nexil_config
    nexil_d3d9 nexil_smaa nexil_ddraw nexil_d3d6 nexil_game nexil_input nexil_dinput_wrappers nexil_imgui
    user32 gdi32 ole32 advapi32 dinput8 dxguid)
  nexil_module_link(nexil_startup)
  # The forwarded DirectDraw entry points are exports of the module itself.
  target_sources(ddraw PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ForwardedExports.cpp)
endif()
