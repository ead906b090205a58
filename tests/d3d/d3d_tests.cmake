nexil_native_test(NAME d3d6_translation_tests
                  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StateTranslationTest.cpp
                  LIBS nexil_d3d6_translation)

# The emulated objects against the real Direct3D 9 device of the test bed.
nexil_windows_test(NAME d3d6_contract_test
                   SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/D3D6Family.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/Direct3DObjectTest.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/Direct3DDeviceTest.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/ViewportTest.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/MaterialLightTest.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/TextureTest.cpp
                           ${CMAKE_SOURCE_DIR}/tests/support/DeviceContextBed.cpp
                   LIBS nexil_d3d6 nexil_ddraw nexil_d3d9 nexil_framework
                   TIMEOUT 240 SCREEN 640x480)

if(NEXIL_WINDOWS)
  # The 3D scenes of the stand-in host on the module and on the platform's
  # DirectDraw and Direct3D agree within a stated tolerance; scenes with a
  # deliberate fault do not.
  add_test(NAME d3d.scenes3d_match_platform
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scenes3d_check.sh ${NEXIL_RUNNER} $<TARGET_FILE:standin_host>
                   ${CMAKE_CURRENT_BINARY_DIR}/scenes3d)
  set_tests_properties(d3d.scenes3d_match_platform PROPERTIES TIMEOUT 900 LABELS windows
                       RESOURCE_LOCK wineprefix)
endif()

if(NEXIL_WINDOWS)
  # The floor for the frame-time figure: the same draws on Direct3D 9 directly.
  add_executable(d3d6_bare_d3d9_lit ${CMAKE_CURRENT_SOURCE_DIR}/bench/BareD3D9Lit.cpp)
  target_link_libraries(d3d6_bare_d3d9_lit PRIVATE nexil_common d3d9 user32)
  nexil_benchmark(NAME d3d6
                  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/bench/d3d6_bench.sh ${NEXIL_RUNNER}
                          $<TARGET_FILE:standin_host> $<TARGET_FILE:d3d6_bare_d3d9_lit>)
endif()
