# The anti-aliasing post-process, the effect loader and the post-process in
# the device context, on the test bed.
nexil_windows_test(NAME smaa_bed_test
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/SmaaBedTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SmaaContextBedTest.cpp
                           ${CMAKE_SOURCE_DIR}/tests/support/DeviceContextBed.cpp
                   LIBS nexil_smaa nexil_effect_loader nexil_fxpack nexil_smaatables nexil_ddraw nexil_d3d9
                        nexil_framework d3d9 d3dx9 user32
                   SCREEN 800x600 TIMEOUT 900 DEPENDS nexil_assets)
if(TARGET smaa_bed_test)
  target_compile_definitions(smaa_bed_test PRIVATE NEXIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()

# Time of one run per preset at 720p and 1080p beside a plain StretchRect.
if(NEXIL_WINDOWS)
  add_executable(smaa_bench ${CMAKE_CURRENT_LIST_DIR}/SmaaBench.cpp)
  target_link_libraries(smaa_bench PRIVATE nexil_common nexil_smaa nexil_effect_loader nexil_fxpack d3d9 d3dx9 user32)
  target_compile_definitions(smaa_bench PRIVATE NEXIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(smaa_bench nexil_assets)
  nexil_benchmark(NAME smaa COMMAND ${NEXIL_RUNNER} --timeout 1500 --screen 800x600 --cwd ${NEXIL_BIN_DIR}
                  -- $<TARGET_FILE:smaa_bench>)
endif()
