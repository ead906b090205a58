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
