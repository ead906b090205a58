# The device context and the device state saver on the Wine test bed.
nexil_windows_test(NAME d3d9_context_test
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/D3D9ContextTest.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/DeviceStateSaverTest.cpp
                           ${CMAKE_SOURCE_DIR}/tests/support/DeviceContextBed.cpp
                   LIBS nexil_ddraw nexil_d3d9 nexil_framework SCREEN 1024x768 DEPENDS nexil_assets)
