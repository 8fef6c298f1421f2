// The process's standard descriptors.
#pragma once

#include <string_view>

namespace vorlanta::updater::platform {

// Puts /dev/null on each of descriptors 0, 1 and 2 that is not open, so that no file opened
// later (a bundle file, a framework's log) can take its number and receive event lines or
// be read as commands. A closed standard input thus reads as the end of input, which is
// handled exactly like a failed read; writes to a closed standard output go nowhere.
void occupy_closed_standard_descriptors();

// Writes `line` and one newline byte to standard output in one go. A closed or broken
// standard output makes the write fail silently (SIGPIPE is ignored at start-up).
void write_line_to_standard_output(std::string_view line);

}  // namespace vorlanta::updater::platform
