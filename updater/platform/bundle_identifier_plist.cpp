// The bundle identifier as the Linux stand-in reads it: CFBundleIdentifier from
// Contents/Info.plist, through libplist (both property-list formats). On Apple the system
// reads its own bundles (bundle_identifier_apple.cpp).
#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "platform/bundle.h"
#include "platform/fd_io.h"

namespace vorlanta::updater::platform {

namespace {

// An Info.plist is a few kilobytes; anything near this is not one.
constexpr std::size_t max_info_plist_size = 8u * 1024u * 1024u;

struct PlistFree {
  void operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }
};
using PlistOwner = std::unique_ptr<void, PlistFree>;

}  // namespace

std::optional<std::string> Bundle::identifier() const {
  const auto data = read_regular_file(path_ + "/Contents/Info.plist", max_info_plist_size);
  if (!data || data->empty() || data->size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  plist_t parsed = nullptr;
  plist_from_memory(data->data(), static_cast<std::uint32_t>(data->size()), &parsed);
  const PlistOwner root(parsed);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  const plist_t node = plist_dict_get_item(root.get(), "CFBundleIdentifier");
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace vorlanta::updater::platform
