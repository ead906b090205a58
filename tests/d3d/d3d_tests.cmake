nexil_native_test(NAME d3d6_translation_tests
                  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StateTranslationTest.cpp
                  LIBS nexil_d3d6_translation)

# The emulated objects against the real Direct3D 9 device of the test bed.
nexil_windows_test(NAME d3d6_contract_test
                   SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/D3D6Bed.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/Direct3D6ContractTest.cpp
                   LIBS nexil_d3d6 nexil_ddraw nexil_d3d9 nexil_framework
                   TIMEOUT 240 SCREEN 640x480)
