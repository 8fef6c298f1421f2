#include "framework/framework_updater.h"

#include <utility>

namespace vorlanta::updater {

FrameworkUpdater FrameworkUpdater::create(const LoadedFramework& framework,
                                          const VUFBundle& host_bundle,
                                          const VUFBundle& application_bundle,
                                          const VUFUserDriver& user_driver,
                                          const VUFDelegate& delegate,
                                          const VUFMainQueue& main_queue) {
  FrameworkUpdater made;
  made.object_ = framework.api->create_updater(&host_bundle, &application_bundle, &user_driver,
                                               &delegate, &main_queue);
  if (made.object_ != nullptr) {
    made.library_ = framework.library;
    made.api_ = framework.api;
  }
  return made;
}

FrameworkUpdater::FrameworkUpdater(FrameworkUpdater&& other) noexcept
    : library_(std::move(other.library_)),
      api_(std::exchange(other.api_, nullptr)),
      object_(std::exchange(other.object_, nullptr)) {}

FrameworkUpdater& FrameworkUpdater::operator=(FrameworkUpdater&& other) noexcept {
  if (this != &other) {
    destroy();
    library_ = std::move(other.library_);
    api_ = std::exchange(other.api_, nullptr);
    object_ = std::exchange(other.object_, nullptr);
  }
  return *this;
}

FrameworkUpdater::~FrameworkUpdater() { destroy(); }

void FrameworkUpdater::destroy() noexcept {
  if (object_ != nullptr) api_->destroy_updater(std::exchange(object_, nullptr));
  library_.reset();  // after the object: its code must stay mapped until then
}

void FrameworkUpdater::set_user_agent(const std::string& user_agent) {
  if (object_ != nullptr) api_->set_user_agent(object_, user_agent.c_str());
}

std::optional<StartFailure> FrameworkUpdater::start() {
  if (object_ == nullptr) return StartFailure{};
  VUFErrorOut error{};
  if (api_->start(object_, &error)) return std::nullopt;
  StartFailure failure;
  if (error.present) {
    failure.error = StartFailure::Error{
        error.code, error.domain != nullptr ? std::optional<std::string>(error.domain)
                                            : std::nullopt};
  }
  return failure;
}

void FrameworkUpdater::check_for_updates() {
  if (object_ != nullptr) api_->check_for_updates(object_);
}

}  // namespace vorlanta::updater
