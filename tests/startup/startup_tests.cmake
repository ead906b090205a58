nexil_native_test(NAME startup_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupRulesTest.cpp
  LIBS nexil_startup_rules)

if(NEXIL_WINDOWS)
  # A plug-in that reports what it sees of start-up from inside the game.
  add_library(startup_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/ProbePlugin.cpp ${CMAKE_CURRENT_LIST_DIR}/startup_probe.def)
  set_target_properties(startup_probe PROPERTIES PREFIX "")
  target_link_libraries(startup_probe PRIVATE nexil_common nexil_sdk user32)
  target_link_options(startup_probe PRIVATE -static -Wl,--enable-stdcall-fixup)
endif()
nexil_windows_test(NAME startup_end_to_end_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupEndToEndTest.cpp
  LIBS nexil_startup_rules user32
  TIMEOUT 600
  DEPENDS startup_probe standin_host standin_script_compiler ddraw)
if(NEXIL_WINDOWS)
  # What dist/ ships, laid out the way make lays it out, for the test that
  # starts the game from it.
  set(_dist_check ${CMAKE_BINARY_DIR}/dist_check)
  add_test(NAME win.dist_layout
           COMMAND sh -c "rm -rf '${_dist_check}' && \
                   '${CMAKE_COMMAND}' --install '${CMAKE_BINARY_DIR}' --prefix '${_dist_check}' >/dev/null")
  set_tests_properties(win.dist_layout PROPERTIES FIXTURES_SETUP dist_layout LABELS windows)
  set_tests_properties(win.startup_end_to_end_test PROPERTIES FIXTURES_REQUIRED dist_layout)
endif()
nexil_windows_test(NAME startup_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameWindowProcTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DisplayScalingTest.cpp
  LIBS nexil_startup)
nexil_windows_test(NAME startup_interceptions_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InterceptionsTest.cpp
  LIBS nexil_startup)
