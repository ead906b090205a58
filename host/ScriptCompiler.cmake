if(NEXIL_WINDOWS)
  # Runs once the rest of this folder is described (this fragment sorts
  # before host.cmake): the input scene's DirectInput libraries, and the
  # host's companion build under the script compiler's name, in whose
  # process the module must stay passive.
  function(nexil_host_companions)
    target_link_libraries(standin_host PRIVATE dinput8 dxguid)
    add_executable(standin_script_compiler ${NEXIL_HOST_SOURCES})
    set_target_properties(standin_script_compiler PROPERTIES OUTPUT_NAME ScriptCompiler)
    target_link_libraries(standin_script_compiler PRIVATE nexil_common ddraw.lib gdi32 user32 dinput8 dxguid)
    add_dependencies(standin_script_compiler ddraw)
  endfunction()
  cmake_language(DEFER CALL nexil_host_companions)
endif()
