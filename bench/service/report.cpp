/*
 * Reduces each figure's samples to medians, compares them with the goal, and writes the outcome as
 * a console line or as a JSON document. Figure computes value, ratio and verdict anew from its
 * samples at each call, so nothing has to be refreshed after samples are added. Both outputs take
 * their goal wording from the same helper and differ in number format: rounded for reading on the
 * console, more digits in the file.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace vorlanta::bench {

namespace {

// Keeps about three digits for small values and drops decimals for large ones: 0.01234 gives
// 0.0123, 12.34 gives 12.3 and 23446.2 gives 23446.
std::string number(double value) {
  char text[64];
  if (std::fabs(value) >= 1000) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else if (std::fabs(value) >= 10) {
    std::snprintf(text, sizeof text, "%.1f", value);
  } else {
    std::snprintf(text, sizeof text, "%.3g", value);
  }
  return text;
}

// A goal's constants: whole numbers without decimals.
std::string constant(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Puts the goal in words. At most, factor 1.5, offset 0.2 and unit s give "<= 1.5 x reference +
// 0.2 s"; factor 0 and offset 64 with unit MiB give "<= 64 MiB".
std::string goal_text(const Figure& f) {
  std::string text = f.at_most ? "<= " : ">= ";
  if (f.goal_factor == 0) return text + constant(f.goal_offset) + " " + f.unit;
  text += f.goal_factor == 1 ? "reference" : constant(f.goal_factor) + " x reference";
  if (f.goal_offset != 0) text += " + " + constant(f.goal_offset) + " " + f.unit;
  return text;
}

// Only quotes and backslashes are escaped; other bytes pass through unchanged, so the texts must
// hold no control characters.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string json_numbers(const std::vector<double>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%.6g", i == 0 ? "" : ",", values[i]);
    out += text;
  }
  return out + "]";
}

}  // namespace

// Takes its own copy to sort, so a figure's samples stay in the order they were measured and are
// written that way. An even count averages the middle two: 4, 1, 3, 2 gives 2.5. No samples give
// NaN.
double median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Figure::value() const { return median(samples); }
double Figure::reference() const { return median(reference_samples); }
double Figure::ratio() const { return value() / reference(); }

bool Figure::met() const {
  // With factor 1.5, reference 2 and offset 0.5 the limit is 3.5, and a value of exactly 3.5 meets
  // the goal in either direction. A NaN value fails both comparisons.
  const double limit = goal_factor * reference() + goal_offset;
  return at_most ? value() <= limit : value() >= limit;
}

void print_figure(const Figure& f) {
  const std::string verdict = f.informational ? "(no goal)" : "goal " + goal_text(f) + (f.met() ? "  MET" : "  MISSED");
  // The dash is padded to five characters, the width of the number it stands in for, so the
  // columns stay aligned.
  char ratio[32] = "    -";
  if (f.ratio_shown) std::snprintf(ratio, sizeof ratio, "%5.2f", f.ratio());
  std::printf("%-38s %9s %-5s | reference %9s  %-42s | ratio %s  %s%s%s\n", f.title.c_str(), number(f.value()).c_str(),
              f.unit.c_str(), number(f.reference()).c_str(), f.reference_title.c_str(), ratio, verdict.c_str(),
              f.note.empty() ? "" : "  ", f.note.c_str());
  // Standard output is usually buffered in blocks when redirected; flushing shows each figure as
  // soon as it is printed.
  std::fflush(stdout);
}

void write_results(const std::string& path, const std::vector<Figure>& figures, const std::string& notes) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << "{\n  \"notes\": " << json_string(notes) << ",\n  \"figures\": [\n";
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    // Stays the JSON word null, without quotes, when the ratio is not shown.
    char ratio[64] = "null";
    if (f.ratio_shown) std::snprintf(ratio, sizeof ratio, "%.4g", f.ratio());
    char value[64], reference[64];
    std::snprintf(value, sizeof value, "%.6g", f.value());
    std::snprintf(reference, sizeof reference, "%.6g", f.reference());
    // An informational figure gets null for both goal and met, which keeps it apart from a missed
    // goal. An empty note leaves its member out, and the last entry has no comma, since JSON
    // forbids a trailing one.
    out << "    {\"key\": " << json_string(f.key) << ", \"title\": " << json_string(f.title)
        << ", \"unit\": " << json_string(f.unit) << ", \"value\": " << value
        << ", \"reference\": " << reference << ", \"referenceTitle\": " << json_string(f.reference_title)
        << ", \"ratio\": " << ratio << ", \"goal\": "
        << (f.informational ? std::string("null") : json_string(goal_text(f)))
        << ", \"met\": " << (f.informational ? "null" : f.met() ? "true" : "false")
        << (f.note.empty() ? std::string() : ", \"note\": " + json_string(f.note))
        << ", \"samples\": " << json_numbers(f.samples)
        << ", \"referenceSamples\": " << json_numbers(f.reference_samples) << "}"
        << (i + 1 == figures.size() ? "\n" : ",\n");
  }
  out << "  ]\n}\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vorlanta::bench
