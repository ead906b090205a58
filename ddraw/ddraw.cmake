# DirectDraw emulation: wrapper tables, the DirectDraw objects, surfaces with
# their Direct3D 9 backings, clipper and palette.

# The software blit's pixel rules, portable so they are checked natively.
add_library(nexil_ddraw_rules INTERFACE)
target_link_libraries(nexil_ddraw_rules INTERFACE nexil_common)

if(NEXIL_WINDOWS)
  add_library(nexil_ddraw STATIC
    ${CMAKE_CURRENT_LIST_DIR}/WrapperTables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Direct3DSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DisplayModes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FamilyMembers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/m_IDirectDraw.cpp
    ${CMAKE_CURRENT_LIST_DIR}/m_IDirectDraw4.cpp
    ${CMAKE_CURRENT_LIST_DIR}/m_IDirectDrawClipper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/m_IDirectDrawPalette.cpp
    ${CMAKE_CURRENT_LIST_DIR}/m_IDirectDrawSurface4.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Surface9Backings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CreateEmulatedDirectDraw.cpp)
  target_link_libraries(nexil_ddraw PUBLIC nexil_common nexil_ddraw_rules nexil_d3d9 nexil_framework dxguid uuid ole32 user32 gdi32)
  nexil_module_link(nexil_ddraw)
endif()
