# render.json natively and on the Windows test bed (wide file names there;
# LANG lets Wine map the non-ASCII test folder to the Unix side).
set(_rc_sources ${CMAKE_CURRENT_LIST_DIR}/RendererConfigTest.cpp ${CMAKE_SOURCE_DIR}/tests/overlay/ScratchFolder.cpp)
nexil_native_test(NAME renderer_config_test SOURCES ${_rc_sources} LIBS nexil_renderer_config)
if(NEXIL_WINDOWS)
  add_executable(renderer_config_win_test ${_rc_sources})
  target_link_libraries(renderer_config_win_test PRIVATE nexil_common nexil_renderer_config nexil_gmock
                        nexil_gtest_main)
  add_test(NAME win.renderer_config_win_test
           COMMAND ${NEXIL_RUNNER} --env LANG=C.UTF-8 --timeout 120 --cwd ${NEXIL_BIN_DIR}
                   -- $<TARGET_FILE:renderer_config_win_test> --gtest_brief=1)
  set_tests_properties(win.renderer_config_win_test PROPERTIES TIMEOUT 240 LABELS windows RESOURCE_LOCK wineprefix)
endif()
nexil_fuzz_target(NAME render_json_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/RendererConfigFuzz.cpp
                  LIBS nexil_renderer_config CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/render_json)
