#pragma once
// The figures of one run: each with its samples, the samples of its reference (measured in
// the same run, on the same data), the ratio of the two medians and the goal on it.

#include <string>
#include <vector>

namespace vorlanta::bench {

struct Figure {
  std::string key;    // stable machine-readable name
  std::string title;  // what was measured
  std::string unit;
  std::vector<double> samples;
  std::string reference_title;
  std::vector<double> reference_samples;  // in the same unit
  // The goal: value <= factor * reference + offset (at_most), or value >= factor * reference.
  // A factor of 0 makes it a bound on the value alone.
  bool at_most = true;
  double goal_factor = 1.0;
  double goal_offset = 0.0;
  bool informational = false;  // printed with its ratio, but carries no goal
  bool ratio_shown = true;     // false where value / reference means nothing
  std::string note = {};       // printed after the verdict and kept in the results

  double value() const;      // median of samples
  double reference() const;  // median of reference_samples
  double ratio() const;      // value / reference
  bool met() const;
};

double median(std::vector<double> values);

// One line per figure on standard output.
void print_figure(const Figure& figure);

// All figures as one JSON document.
void write_results(const std::string& path, const std::vector<Figure>& figures, const std::string& notes);

}  // namespace vorlanta::bench
