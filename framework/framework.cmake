# The plug-in framework: values, context, plug-in loader, file access and
# the JSON archives. Portable; the Windows-only parts sit behind small seams
# (win/*.cpp) and builds without Windows use the portable stand-ins.
set(_fw ${CMAKE_CURRENT_SOURCE_DIR})
add_library(nexil_framework STATIC
  ${_fw}/Context.cpp
  ${_fw}/HostModule.cpp
  ${_fw}/IniFile.cpp
  ${_fw}/MessageBox.cpp
  ${_fw}/PluginLoader.cpp
  ${_fw}/ProcessContext.cpp
  ${_fw}/Serialization.cpp
  ${_fw}/TextEncoding.cpp
  ${_fw}/Values.cpp)
if(NEXIL_WINDOWS)
  target_sources(nexil_framework PRIVATE
    ${_fw}/win/FileIOWin.cpp
    ${_fw}/win/HostModuleWin.cpp
    ${_fw}/win/MessageBoxWin.cpp
    ${_fw}/win/PluginPlatformWin.cpp
    ${_fw}/win/TextEncodingWin.cpp)
  target_link_libraries(nexil_framework PUBLIC user32)
else()
  target_sources(nexil_framework PRIVATE
    ${_fw}/FileIOPosix.cpp
    ${_fw}/MessageBoxConsole.cpp
    ${_fw}/TextEncodingAnsi.cpp)
endif()
target_link_libraries(nexil_framework PUBLIC nexil_common nexil_sdk nexil_json)
nexil_module_link(nexil_framework)
