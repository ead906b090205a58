# The Direct3D 9 device context, its resource factories and the overlay
# library's set-up.
if(NEXIL_WINDOWS)
  add_library(nexil_d3d9 STATIC
    ${CMAKE_CURRENT_LIST_DIR}/D3D9Context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResourceFactories.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OverlayLibrary.cpp)
  target_link_libraries(nexil_d3d9 PUBLIC nexil_common nexil_sdk nexil_framework nexil_imgui d3d9 d3dx9 advapi32 user32)
  nexil_module_link(nexil_d3d9)
endif()
