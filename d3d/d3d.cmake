# Direct3D 6 emulation. The state, transform and draw translations are plain
# numbers and build everywhere; the emulated objects are Windows-only.
add_library(nexil_d3d6_translation STATIC ${CMAKE_CURRENT_SOURCE_DIR}/StateTranslation.cpp)
target_link_libraries(nexil_d3d6_translation PUBLIC nexil_common)
