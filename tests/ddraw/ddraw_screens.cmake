if(NEXIL_WINDOWS)
  # The 2D screens of the stand-in host on the module and on the platform's
  # DirectDraw agree within a stated tolerance; screens with a deliberate
  # fault do not.
  add_test(NAME ddraw.screens_match_platform
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/screens_check.sh ${NEXIL_RUNNER} $<TARGET_FILE:standin_host>
                   ${CMAKE_CURRENT_BINARY_DIR}/screens)
  set_tests_properties(ddraw.screens_match_platform PROPERTIES TIMEOUT 600 LABELS windows
                       RESOURCE_LOCK wineprefix)
endif()
