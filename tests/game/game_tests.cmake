nexil_native_test(NAME game_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameCoreTest.cpp
  LIBS nexil_game_core nexil_framework)
nexil_windows_test(NAME widescreen_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CWidescreenTest.cpp
  LIBS nexil_game nexil_input nexil_framework)
