/*
 * Reports pipe failures as a bool; where the flags need separate fcntl calls, a failed one closes
 * both ends before returning.
 */
#include "cloexec_pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace vorlanta::testing {

bool open_cloexec_pipe(int (&ends)[2]) {
#if defined(__linux__)
  return ::pipe2(ends, O_CLOEXEC) == 0;
#else
  if (::pipe(ends) != 0) return false;
  if (::fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0) return true;
  ::close(ends[0]);
  ::close(ends[1]);
  return false;
#endif
}

}  // namespace vorlanta::testing
