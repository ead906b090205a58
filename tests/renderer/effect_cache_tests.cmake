# Keys and files of the compiled-effect cache.
nexil_native_test(NAME effect_cache_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/EffectCacheTest.cpp
                  LIBS nexil_effect_cache)
