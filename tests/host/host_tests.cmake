if(NEXIL_WINDOWS)
  # The stand-in host starts, loads the module through the native override,
  # runs its frames and exits cleanly; with the override off it runs on the
  # platform's own DirectDraw.
  add_test(NAME host.starts_on_module_and_platform
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/host_check.sh ${NEXIL_RUNNER} $<TARGET_FILE:standin_host>
                   ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(host.starts_on_module_and_platform PROPERTIES TIMEOUT 300 LABELS windows
                       RESOURCE_LOCK wineprefix)
endif()

if(NEXIL_WINDOWS)
  # Anti-aliasing through the module's own start-up, at every level.
  add_test(NAME host.smaa_levels
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/smaa_host_check.sh ${NEXIL_RUNNER} ${NEXIL_BIN_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/smaa ${CMAKE_SOURCE_DIR})
  set_tests_properties(host.smaa_levels PROPERTIES TIMEOUT 900 LABELS windows RESOURCE_LOCK wineprefix)
endif()
