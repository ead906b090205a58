# Keys and files of the compiled-effect cache; portable, shared by the effect
# loader and the effect packer that fills the cache at build time.
add_library(nexil_effect_cache STATIC ${CMAKE_CURRENT_LIST_DIR}/EffectCache.cpp)
target_link_libraries(nexil_effect_cache PUBLIC nexil_common)
if(NEXIL_WINDOWS)
  nexil_module_link(nexil_effect_cache)
endif()
