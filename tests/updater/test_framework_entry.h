// The exported entry point of a test framework plug-in: a table of its five functions.
#pragma once

#include "framework/vorlanta_update_framework.h"

#define VORLANTA_TEST_FRAMEWORK_ENTRY(create, set_user_agent, start, check, destroy)       \
  extern "C" __attribute__((visibility("default"))) const VUFFramework* vuf_framework_entry( \
      void) {                                                                              \
    static const VUFFramework table{VUF_ABI_VERSION, create, set_user_agent,               \
                                    start,           check,  destroy};                     \
    return &table;                                                                         \
  }
