nexil_native_test(NAME d3d6_translation_tests
                  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StateTranslationTest.cpp
                  LIBS nexil_d3d6_translation)
