# The shared effect loader (Windows only: D3DX).
if(NEXIL_WINDOWS)
  add_library(nexil_effect_loader STATIC ${CMAKE_CURRENT_LIST_DIR}/EffectLoader.cpp)
  target_link_libraries(nexil_effect_loader PUBLIC nexil_common nexil_sdk d3d9 d3dx9 user32 shell32)
  nexil_module_link(nexil_effect_loader)
endif()
