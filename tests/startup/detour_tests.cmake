# The detour kit on raw-byte routines and on the system functions start-up
# intercepts. The program has its own main (it restarts itself for the
# ExitProcess case); GoogleTest's main is then not pulled from its library.
nexil_windows_test(NAME detour_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DetourTest.cpp
  LIBS nexil_detour ole32 user32 dxguid)

if(NEXIL_WINDOWS)
  add_executable(detour_benchmark ${CMAKE_CURRENT_LIST_DIR}/DetourBenchmark.cpp)
  target_link_libraries(detour_benchmark PRIVATE nexil_common nexil_detour)
  nexil_benchmark(NAME detour
                  COMMAND ${NEXIL_RUNNER} --timeout 600 --cwd ${NEXIL_BIN_DIR} -- $<TARGET_FILE:detour_benchmark>)
endif()
