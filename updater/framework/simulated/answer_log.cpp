#include "framework/simulated/answer_log.h"

#include <fcntl.h>

#include "platform/fd_io.h"

namespace vorlanta::updater::simulated {

bool AnswerLog::open(const std::string& path) {
  fd_ = platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  return fd_.valid();
}

void AnswerLog::append(const nlohmann::json& entry) {
  if (!fd_.valid()) return;
  const std::string line =
      entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  (void)platform::write_all(fd_.get(), line);
}

}  // namespace vorlanta::updater::simulated
