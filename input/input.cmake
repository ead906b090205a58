# The input service; the DirectInput devices are read through a small
# platform seam, so the service itself builds and is tested natively too.
add_library(nexil_input STATIC ${CMAKE_CURRENT_LIST_DIR}/CInput.cpp)
target_link_libraries(nexil_input PUBLIC nexil_common nexil_sdk)
if(NEXIL_WINDOWS)
  target_sources(nexil_input PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win/InputPlatformWin.cpp)
  target_link_libraries(nexil_input PUBLIC dinput8 dxguid user32)
else()
  target_sources(nexil_input PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PortablePlatform.cpp)
endif()
nexil_module_link(nexil_input)

if(NEXIL_WINDOWS)
  # Wrappers of the DirectInput interfaces the game receives; they find one
  # another through the DirectDraw emulation's global wrapper table.
  add_library(nexil_dinput_wrappers STATIC ${CMAKE_CURRENT_LIST_DIR}/DirectInputWrappers.cpp)
  target_link_libraries(nexil_dinput_wrappers PUBLIC nexil_input nexil_ddraw nexil_framework dinput8 dxguid)
  nexil_module_link(nexil_dinput_wrappers)
endif()
