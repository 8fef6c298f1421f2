#pragma once
// A count of checked files, redrawn in place on standard error while a check runs, and
// only when standard error is a terminal: piped or redirected output gets nothing extra.

#include <cstddef>

namespace vorlanta::publish {

class Progress {
 public:
  explicit Progress(std::size_t total) noexcept;
  // Erases the count, so that the report that follows starts on a clean line.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows that `done` of the total have been checked.
  void show(std::size_t done) const noexcept;

 private:
  std::size_t total_;
  bool on_terminal_;
};

}  // namespace vorlanta::publish
