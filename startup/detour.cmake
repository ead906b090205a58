if(NEXIL_WINDOWS)
  # Code detours with trampolines; the displaced instructions are decoded,
  # not counted, so any prologue is either relocated whole or refused.
  add_library(nexil_detour STATIC
    ${CMAKE_CURRENT_LIST_DIR}/detour/Detour.cpp
    ${CMAKE_CURRENT_LIST_DIR}/detour/Relocate.cpp)
  target_link_libraries(nexil_detour PUBLIC nexil_common nexil_zydis)
  nexil_module_link(nexil_detour)
endif()
