#pragma once
// Pipes for the tests that start programs.

namespace vorlanta::testing {

// A pipe whose two ends close on exec, so that a program started later does not inherit
// them. Linux sets the flag with the pipe (pipe2); macOS has no pipe2 and sets it just after,
// which is as good while no other thread starts a program in between (the tests start their
// programs from the test's own thread). False, with nothing left open, when it fails.
bool open_cloexec_pipe(int (&ends)[2]);

}  // namespace vorlanta::testing
