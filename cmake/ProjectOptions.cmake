# One INTERFACE target carries the warnings, sanitizer and hardening flags that every
# target of the project links, so that no target can forget them.
add_library(vorlanta_options INTERFACE)

target_compile_options(vorlanta_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  -Wimplicit-fallthrough -Wformat=2
  $<$<CONFIG:Release,RelWithDebInfo>:-D_FORTIFY_SOURCE=2>
  -fstack-protector-strong)

if(VORLANTA_WERROR)
  target_compile_options(vorlanta_options INTERFACE -Werror)
endif()

if(VORLANTA_SANITIZE)
  target_compile_options(vorlanta_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(vorlanta_options INTERFACE -fsanitize=address,undefined)
endif()

if(VORLANTA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORLANTA_FUZZ needs clang (libFuzzer)")
  endif()
  target_compile_options(vorlanta_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(vorlanta_options INTERFACE -fsanitize=address,undefined)
endif()

# Full RELRO and immediate binding, as hardened distributions link: every symbol is bound at
# start-up and the relocated tables (the GOT included) become read-only before main runs,
# so a stray write cannot redirect a library call. These are ELF linker flags: a Mach-O
# build (Apple, also when cross-linked) gets none of them, and neither does a linker that
# refuses them.
if(NOT APPLE)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" VORLANTA_LINKER_HAS_RELRO_NOW)
  if(VORLANTA_LINKER_HAS_RELRO_NOW)
    target_link_options(vorlanta_options INTERFACE "LINKER:-z,relro,-z,now")
  endif()
endif()

# What ships on macOS names no folder of the machine that built it: file names in the code
# (__FILE__) and in debug information are relative to the source and build folders, and
# the Release link leaves the debug map (the STABS entries naming each object file) out of
# the program, so that the linker's ad-hoc signature covers the final bytes.
if(APPLE)
  # A build date cannot come in through __DATE__ or __TIME__ either. The linker leaves room
  # after the load commands for codesign to add its own (CMake's Darwin rules ask for it too).
  target_compile_options(vorlanta_options INTERFACE
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}/="
    -Werror=date-time)
  target_link_options(vorlanta_options INTERFACE LINKER:-headerpad_max_install_names
    $<$<CONFIG:Release,MinSizeRel>:LINKER:-S>)
endif()
