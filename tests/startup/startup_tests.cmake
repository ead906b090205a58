nexil_native_test(NAME startup_rules_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupRulesTest.cpp
  LIBS nexil_startup_rules)
