# The software blit's pixel rules, natively under the sanitizers.
nexil_native_test(NAME ddraw_keyed_copy_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyedCopyTest.cpp
                  LIBS nexil_ddraw_rules)
