// Arms the failing allocation (failing_allocation.h) of a program from its environment, for
// end-to-end tests that make one allocation of a whole run fail: VORLANTA_FAILING_ALLOCATION=n
// makes the n-th allocation fail, counted from the initialisation of the statics below
// (absent or 0: none). At exit the program writes one line on standard error,
//   allocations <count> failed <0|1>
// so that the test knows how far the run went and whether the failure happened.

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "failing_allocation.h"

namespace vorlanta::testing {
namespace {

std::size_t number_from_environment() noexcept {
  const char* text = std::getenv("VORLANTA_FAILING_ALLOCATION");
  if (text == nullptr) return 0;
  std::size_t n = 0;
  const std::string_view digits(text);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return error == std::errc() && end == digits.data() + digits.size() ? n : 0;
}

// Writes without allocating: whatever the run did to memory, the report gets out.
void write_number(int fd, std::size_t n) noexcept {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
  (void)error;
  (void)!::write(fd, digits, static_cast<std::size_t>(end - digits));
}

void write_text(int fd, std::string_view text) noexcept { (void)!::write(fd, text.data(), text.size()); }

struct ArmedForTheRun {
  ArmedForTheRun() noexcept { fail_allocation(number_from_environment()); }
  ~ArmedForTheRun() {
    write_text(2, "allocations ");
    write_number(2, allocations_since_armed());
    write_text(2, armed_allocation_failed() ? " failed 1\n" : " failed 0\n");
  }
};

const ArmedForTheRun armed;

}  // namespace
}  // namespace vorlanta::testing
