# Cross-compiles for macOS 13 or later with Zig (`zig cc` / `zig c++`: clang with the macOS C
# headers, libc++ and the system library stubs that Zig carries; no SDK needed).
#
#   cmake -S . -B <dir> -DCMAKE_TOOLCHAIN_FILE=cmake/zig-macos.toolchain.cmake \
#         -DVORLANTA_ZIG=<zig executable> -DVORLANTA_MACOS_ARCH=arm64|x86_64 \
#         -DVORLANTA_MACOS_DEPS=<folder>
#
# One architecture per build folder. Libraries beyond the system's are looked up only under
# VORLANTA_MACOS_DEPS (headers in include/, static libraries and link stubs in lib/, package
# files in lib/cmake/ and lib/pkgconfig/; scripts/macos-deps makes it), never in the build
# machine's /usr.
# scripts/check-macos runs it.

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 22.0)  # the Darwin of macOS 13

# try_compile projects include this file again: hand them the settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORLANTA_ZIG VORLANTA_MACOS_ARCH VORLANTA_MACOS_DEPS)

foreach(setting VORLANTA_ZIG VORLANTA_MACOS_ARCH VORLANTA_MACOS_DEPS)
  if(NOT ${setting})
    message(FATAL_ERROR "zig-macos.toolchain.cmake needs -D${setting}=...")
  endif()
endforeach()
if(VORLANTA_MACOS_ARCH STREQUAL "arm64")
  set(zig_target aarch64-macos.13.0)
elseif(VORLANTA_MACOS_ARCH STREQUAL "x86_64")
  set(zig_target x86_64-macos.13.0)
else()
  message(FATAL_ERROR "VORLANTA_MACOS_ARCH is arm64 or x86_64, not '${VORLANTA_MACOS_ARCH}'")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${VORLANTA_MACOS_ARCH})

# The target triple carries the architecture and the oldest system: no -arch, no SDK.
set(CMAKE_OSX_ARCHITECTURES "")
set(CMAKE_OSX_SYSROOT "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "")
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/zig-macos-rules.cmake")

# CMake wants one executable per tool, so each tool is a small script in the build folder.
# Zig's linker refuses -v, which CMake passes when it asks the compiler what it links with: the
# compiler scripts leave it out.
# Zig builds its libc++ without Apple's availability markings; turning them back on makes the
# C++ library refuse what the system's libc++ of macOS 13.0 lacks (the floating-point
# std::to_chars and std::from_chars, for one), as a Mac's own compiler would.
function(vorlanta_zig_tool name)
  set(script "${CMAKE_BINARY_DIR}/zig-tools/${name}")
  string(JOIN " " arguments ${ARGN})
  file(WRITE "${script}" "#!/bin/sh\n"
       "for argument; do shift; [ \"$argument\" = -Wl,-v ] || set -- \"$@\" \"$argument\"; done\n"
       "exec '${VORLANTA_ZIG}' ${arguments} \"$@\"\n")
  file(CHMOD "${script}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                     WORLD_READ WORLD_EXECUTE)
endfunction()
# Zig's own folder (its libc++ and C library headers) is named by a fixed name in what the
# compiler records, so that no program names the folder Zig was unpacked in.
cmake_path(GET VORLANTA_ZIG PARENT_PATH zig_home)
set(zig_prefix_map "-ffile-prefix-map=${zig_home}/=zig/")
vorlanta_zig_tool(cc cc -target ${zig_target} ${zig_prefix_map})
vorlanta_zig_tool(c++ c++ -target ${zig_target} ${zig_prefix_map} -U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS)
vorlanta_zig_tool(ar ar)
vorlanta_zig_tool(ranlib ranlib)
set(CMAKE_C_COMPILER "${CMAKE_BINARY_DIR}/zig-tools/cc")
set(CMAKE_CXX_COMPILER "${CMAKE_BINARY_DIR}/zig-tools/c++")
set(CMAKE_AR "${CMAKE_BINARY_DIR}/zig-tools/ar" CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB "${CMAKE_BINARY_DIR}/zig-tools/ranlib" CACHE FILEPATH "Archive indexer")

# Headers, libraries and packages only from the prepared folder; programs from the host.
set(CMAKE_FIND_ROOT_PATH "${VORLANTA_MACOS_DEPS}")
set(CMAKE_PREFIX_PATH "${VORLANTA_MACOS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${VORLANTA_MACOS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# OpenSSL's libcrypto there is a static library, linked into the programs.
set(OPENSSL_USE_STATIC_LIBS TRUE)
