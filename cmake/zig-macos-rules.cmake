# Read after CMake's rules for Darwin (CMAKE_USER_MAKE_RULES_OVERRIDE of the Zig toolchain).
# Those turn run paths (-rpath, install names under @rpath) on only when the build machine's
# own macOS version (from sw_vers) is 10.5 or later; Linux has no sw_vers. macOS 13 has them.
set(CMAKE_SHARED_LIBRARY_RUNTIME_C_FLAG "-Wl,-rpath,")
set(CMAKE_SHARED_LIBRARY_RUNTIME_CXX_FLAG "-Wl,-rpath,")
