# The anti-aliasing post-process and the effect loader on the test bed.
nexil_windows_test(NAME smaa_bed_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SmaaBedTest.cpp
                   LIBS nexil_smaa nexil_effect_loader nexil_fxpack nexil_smaatables d3d9 d3dx9 user32
                   SCREEN 800x600 TIMEOUT 600 DEPENDS nexil_assets)
if(TARGET smaa_bed_test)
  target_compile_definitions(smaa_bed_test PRIVATE NEXIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
