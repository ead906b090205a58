# Start-up decisions that need no Windows API, in both builds.
add_library(nexil_startup_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/StartupRules.cpp)
target_link_libraries(nexil_startup_rules PUBLIC nexil_common)
nexil_module_link(nexil_startup_rules)
