# Effect packer: reads our .fx files and writes the fx_2_0 binaries that
# D3DXCreateEffect loads, for the test bed where no effect compiler exists.
# The effect-file syntax and the binary layout are portable; compiling the
# shaders needs D3DX.
add_library(nexil_fxpack_syntax STATIC
  fxpack/FxBytecode.cpp
  fxpack/FxParser.cpp
  fxpack/FxStates.cpp
  fxpack/FxWriter.cpp)
target_link_libraries(nexil_fxpack_syntax PUBLIC nexil_common)

if(NEXIL_WINDOWS)
  add_library(nexil_fxpack STATIC fxpack/FxPack.cpp)
  target_link_libraries(nexil_fxpack PUBLIC nexil_fxpack_syntax d3dx9)
  add_executable(fxpack fxpack/FxPackMain.cpp)
  target_link_libraries(fxpack PRIVATE nexil_fxpack)
endif()
