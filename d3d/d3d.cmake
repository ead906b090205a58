# Direct3D 6 emulation. The state, transform and draw translations are plain
# numbers and build everywhere; the emulated objects are Windows-only.
add_library(nexil_d3d6_translation STATIC ${CMAKE_CURRENT_SOURCE_DIR}/StateTranslation.cpp)
target_link_libraries(nexil_d3d6_translation PUBLIC nexil_common)

if(NEXIL_WINDOWS)
  add_library(nexil_d3d6 STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/DeviceContextLink.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Direct3DFamily.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/PixelFormatTable.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/m_IDirect3D3.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/m_IDirect3DDevice3.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/m_IDirect3DLight.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/m_IDirect3DMaterial3.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/m_IDirect3DTexture2.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/m_IDirect3DViewport3.cpp)
  target_link_libraries(nexil_d3d6 PUBLIC nexil_common nexil_d3d6_translation nexil_ddraw nexil_d3d9 nexil_framework dxguid d3d9)
  nexil_module_link(nexil_d3d6)
endif()
