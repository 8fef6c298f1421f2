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
