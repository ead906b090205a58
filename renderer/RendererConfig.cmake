# The renderer's per-map configuration and render.json.
add_library(nexil_renderer_config STATIC ${CMAKE_CURRENT_LIST_DIR}/RendererConfig.cpp)
target_link_libraries(nexil_renderer_config PUBLIC nexil_common nexil_framework)
nexil_module_link(nexil_renderer_config)
