# The plug-in SDK: header-only interfaces shared with separately built
# plug-ins. Anything may link nexil_sdk for the include root alone.
add_library(nexil_sdk INTERFACE)
target_link_libraries(nexil_sdk INTERFACE nexil_common)
