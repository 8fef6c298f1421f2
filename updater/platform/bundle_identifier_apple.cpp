// The bundle identifier as the system reads it: CFBundle, which finds the bundle's
// Info.plist wherever its kind of bundle keeps it and reads either property-list format.
#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <type_traits>

#include "platform/bundle.h"

namespace vorlanta::updater::platform {

namespace {

// Owns one reference of a CoreFoundation object ("Create" functions hand one over).
struct CFReleaser {
  void operator()(const void* object) const noexcept { CFRelease(object); }
};
template <typename Ref>
using CFOwner = std::unique_ptr<std::remove_pointer_t<Ref>, CFReleaser>;

// The exact UTF-8 bytes of `text`: no conversion stops at a U+0000 or falls back to a lossy
// form, so the identifier is compared byte for byte as it is written.
std::optional<std::string> utf8_bytes(CFStringRef text) {
  const CFRange whole = CFRangeMake(0, CFStringGetLength(text));
  CFIndex size = 0;
  if (CFStringGetBytes(text, whole, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size) !=
      whole.length) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  CFIndex written = 0;
  CFStringGetBytes(text, whole, kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8*>(bytes.data()), size, &written);
  if (written != size) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> Bundle::identifier() const {
  const CFOwner<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path_.data()),
      static_cast<CFIndex>(path_.size()), true));
  if (!url) return std::nullopt;
  const CFOwner<CFBundleRef> bundle(CFBundleCreate(kCFAllocatorDefault, url.get()));
  if (!bundle) return std::nullopt;
  // Borrowed from the bundle, which outlives its use here.
  const CFStringRef identifier = CFBundleGetIdentifier(bundle.get());
  if (identifier == nullptr || CFGetTypeID(identifier) != CFStringGetTypeID()) {
    return std::nullopt;
  }
  return utf8_bytes(identifier);
}

}  // namespace vorlanta::updater::platform
