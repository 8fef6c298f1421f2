# The install layout is that of an application bundle's Contents: the programs in one folder
# ("MacOS" on macOS, "bin" elsewhere) and the update framework in "Frameworks" beside it,
# where the updater loads it from. The build folder has the same shape (bin/ and
# Frameworks/), so the run paths, relative to the program or library itself, hold in both
# and nothing is rewritten at install: no environment variable is needed to run either.
if(APPLE)
  set(vorlanta_default_programs_dir "MacOS")
  set(vorlanta_origin "@executable_path")
  set(vorlanta_loader "@loader_path")
else()
  set(vorlanta_default_programs_dir "bin")
  set(vorlanta_origin "$ORIGIN")
  set(vorlanta_loader "$ORIGIN")
endif()
set(VORLANTA_INSTALL_PROGRAMS_DIR "${vorlanta_default_programs_dir}" CACHE STRING
    "Folder below the install prefix for the programs; Frameworks is beside it")
cmake_path(GET VORLANTA_INSTALL_PROGRAMS_DIR PARENT_PATH vorlanta_install_contents)
cmake_path(APPEND vorlanta_install_contents "Frameworks" OUTPUT_VARIABLE VORLANTA_INSTALL_FRAMEWORKS_DIR)

# The install components: what a player's Mac runs, and what only tests and publishers use.
#   player          vorlanta-security and vorlanta-updater, the programs of the bundle
#   test-framework  the simulated update framework, in Frameworks, for tests and the demo
#   publisher       vorlanta-publish, the publisher's tool, outside any bundle (bin)
# `cmake --install <build> --component player` lays out only what ships.

# vorlanta_install_program(<target> COMPONENT <component> [LOADS_FRAMEWORKS]): a program of
# the bundle. Only a program that loads a library from Frameworks carries a run path to it.
function(vorlanta_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LOADS_FRAMEWORKS" "COMPONENT" "")
  if(arg_LOADS_FRAMEWORKS)
    set_target_properties(${target} PROPERTIES
      INSTALL_RPATH "${vorlanta_origin}/../Frameworks"
      BUILD_WITH_INSTALL_RPATH ON)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION "${VORLANTA_INSTALL_PROGRAMS_DIR}" COMPONENT ${arg_COMPONENT})
endfunction()

# vorlanta_install_tool(<target>): a program that runs outside the bundle.
function(vorlanta_install_tool target)
  install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT publisher)
endfunction()

# A library in Frameworks: its own dependencies are found beside it.
function(vorlanta_install_framework target)
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "${vorlanta_loader}"
    BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${target} LIBRARY DESTINATION "${VORLANTA_INSTALL_FRAMEWORKS_DIR}" COMPONENT test-framework)
endfunction()
