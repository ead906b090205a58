# The detour kit on raw-byte routines and on the system functions start-up
# intercepts. The program has its own main (it restarts itself for the
# ExitProcess case); GoogleTest's main is then not pulled from its library.
nexil_windows_test(NAME detour_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DetourTest.cpp
  LIBS nexil_detour ole32 user32 dxguid)
