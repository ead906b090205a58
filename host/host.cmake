if(NEXIL_WINDOWS)
  # The stand-in host: StandInHost.cpp, the scene table and every scene under
  # scenes/. It imports DirectDrawCreate from ddraw.dll as the game does.
  file(GLOB NEXIL_HOST_SCENES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scenes/*.cpp)
  set(NEXIL_HOST_SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/StandInHost.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/Scenes.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/Screenshot.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/GameScreen.cpp
      ${NEXIL_HOST_SCENES})
  add_executable(standin_host ${NEXIL_HOST_SOURCES})
  target_link_libraries(standin_host PRIVATE nexil_common ddraw.lib gdi32 user32)
  # The host must find the module beside it when it runs.
  add_dependencies(standin_host ddraw)
endif()
