// The one owner of the framework's updater object. It keeps the framework library loaded
// for as long as the object lives and destroys the object when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/framework_loader.h"
#include "framework/vorlanta_update_framework.h"

namespace vorlanta::updater {

// Why the updater object did not start: the error it gave, if any.
struct StartFailure {
  struct Error {
    std::int64_t code = 0;
    std::optional<std::string> domain;
  };
  std::optional<Error> error;
};

class FrameworkUpdater {
 public:
  FrameworkUpdater() noexcept = default;
  // Makes the updater object; an empty owner when the framework makes none. The tables are
  // copied by the framework; their contexts must outlive the object.
  static FrameworkUpdater create(const LoadedFramework& framework, const VUFBundle& host_bundle,
                                 const VUFBundle& application_bundle,
                                 const VUFUserDriver& user_driver, const VUFDelegate& delegate,
                                 const VUFMainQueue& main_queue);

  FrameworkUpdater(const FrameworkUpdater&) = delete;
  FrameworkUpdater& operator=(const FrameworkUpdater&) = delete;
  FrameworkUpdater(FrameworkUpdater&& other) noexcept;
  FrameworkUpdater& operator=(FrameworkUpdater&& other) noexcept;
  ~FrameworkUpdater();

  explicit operator bool() const noexcept { return object_ != nullptr; }

  void set_user_agent(const std::string& user_agent);
  // Nothing when it started.
  std::optional<StartFailure> start();
  void check_for_updates();

 private:
  void destroy() noexcept;

  std::shared_ptr<void> library_;
  const VUFFramework* api_ = nullptr;
  VUFUpdater* object_ = nullptr;
};

}  // namespace vorlanta::updater
