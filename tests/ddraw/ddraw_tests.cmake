# The software blit's pixel rules, natively under the sanitizers.
nexil_native_test(NAME ddraw_keyed_copy_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyedCopyTest.cpp
                  LIBS nexil_ddraw_rules)

# The DirectDraw emulation on the Wine test bed: the family without a device,
# surfaces and backings on a live device context, and device loss end to end.
nexil_windows_test(NAME ddraw_contract_test
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/DirectDrawObjectTest.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/DirectDrawSurfaceTest.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/DeviceLossTest.cpp
                           ${CMAKE_SOURCE_DIR}/tests/support/DeviceContextBed.cpp
                   LIBS nexil_ddraw nexil_d3d9 nexil_framework SCREEN 1024x768 DEPENDS nexil_assets)

if(NEXIL_WINDOWS)
  # The benchmark's floor: the same sprites drawn straight through Direct3D 9.
  add_executable(bare_d3d9_sprites ${CMAKE_CURRENT_LIST_DIR}/BareSprites.cpp)
  target_link_libraries(bare_d3d9_sprites PRIVATE nexil_common d3d9 d3dx9 user32 gdi32)
  nexil_benchmark(NAME ddraw2d
                  COMMAND ${CMAKE_CURRENT_LIST_DIR}/bench_2d.sh ${NEXIL_RUNNER} $<TARGET_FILE:standin_host>
                          $<TARGET_FILE:bare_d3d9_sprites>)
endif()
