# config.json natively and on the Windows test bed, where the file names go
# through the wide functions. Wine maps non-ASCII file names to the Unix side
# only under a UTF-8 locale, hence LANG for that run; the program's own code
# page stays a single-byte one, which cannot spell the test's folder name.
set(_cfg_sources ${CMAKE_CURRENT_LIST_DIR}/NexilConfigTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ScratchFolder.cpp)
nexil_native_test(NAME overlay_nexil_config_test SOURCES ${_cfg_sources} LIBS nexil_config)
if(NEXIL_WINDOWS)
  add_executable(overlay_nexil_config_win_test ${_cfg_sources})
  target_link_libraries(overlay_nexil_config_win_test PRIVATE nexil_common nexil_config nexil_gmock nexil_gtest_main)
  add_test(NAME win.overlay_nexil_config_win_test
           COMMAND ${NEXIL_RUNNER} --env LANG=C.UTF-8 --timeout 120 --cwd ${NEXIL_BIN_DIR}
                   -- $<TARGET_FILE:overlay_nexil_config_win_test> --gtest_brief=1)
  set_tests_properties(win.overlay_nexil_config_win_test PROPERTIES TIMEOUT 240 LABELS windows
                       RESOURCE_LOCK wineprefix)
endif()
nexil_fuzz_target(NAME config_json_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/NexilConfigFuzz.cpp LIBS nexil_config
                  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/config_json)
