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
