// Runs one case of the main queue's table, named by the only argument, on a fresh main queue
// served on this process's main thread, and writes what it noted to standard output. Status
// 0 once the case finished; 2 for an unknown case; 3 when the queue's loop returned.
#include <unistd.h>

#include <cstring>

#include "main_queue_cases.h"

int main(int argc, char** argv) {
  using namespace vorlanta::updater;
  if (argc != 2) return 2;
  for (const testing::QueueCase& c : testing::main_queue_cases()) {
    if (std::strcmp(c.name, argv[1]) != 0) continue;
    testing::Notes notes(STDOUT_FILENO);
    platform::MainQueue queue;
    c.scenario(queue, notes);
    queue.run();
    return 3;
  }
  return 2;
}
