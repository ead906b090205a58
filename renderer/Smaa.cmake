# The anti-aliasing post-process of the final frame (Windows only: D3DX).
if(NEXIL_WINDOWS)
  add_library(nexil_smaa STATIC ${CMAKE_CURRENT_LIST_DIR}/Smaa.cpp)
  target_link_libraries(nexil_smaa PUBLIC nexil_common nexil_sdk nexil_effect_loader nexil_smaatables d3d9 d3dx9)
  nexil_module_link(nexil_smaa nexil_smaatables)
endif()
