# The settings record and config.json.
add_library(nexil_config STATIC ${CMAKE_CURRENT_LIST_DIR}/NexilConfig.cpp)
target_link_libraries(nexil_config PUBLIC nexil_common nexil_framework)
nexil_module_link(nexil_config)
