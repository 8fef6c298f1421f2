#pragma once
// Property checks inside fuzz targets: a broken property is a crash, so that libFuzzer keeps
// the input that broke it.

#include <cstdio>
#include <cstdlib>

// Aborts with what broke when condition is false; the message names the property.
#define VORLANTA_FUZZ_CHECK(condition, what)                                                  \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "fuzz property broken at %s:%d: %s\n", __FILE__, __LINE__, what); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)
