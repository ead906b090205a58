nexil_native_test(NAME input_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CInputTest.cpp
  LIBS nexil_input nexil_framework)
nexil_windows_test(NAME input_service_win_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CInputTest.cpp
  LIBS nexil_input nexil_framework)
nexil_windows_test(NAME dinput_wrappers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DirectInputWrappersTest.cpp
  LIBS nexil_dinput_wrappers nexil_framework)
