// The bundle identifier as the system would read it: CFBundleIdentifier from
// Contents/Info.plist, parsed by CoreFoundation's property-list reader (either format).
// CFBundle itself is not used: it reports a malformed Info.plist through CFLog, on standard
// error, where the updater writes nothing; the reader hands its failure back as a CFError.
#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <string_view>
#include <type_traits>

#include "platform/bundle.h"
#include "platform/fd_io.h"

namespace vorlanta::updater::platform {

namespace {

// An Info.plist is a few kilobytes; anything near this is not one.
constexpr std::size_t max_info_plist_size = 8u * 1024u * 1024u;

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

// Whether the bytes begin as a binary or an XML property list does, the two forms an
// Info.plist takes (and all that libplist reads on Linux). Anything else would reach
// CoreFoundation's reader of the old text form, which reports some of its failures (a missing
// semicolon, a missing value) through CFLog, on standard error.
bool is_binary_or_xml(std::string_view bytes) {
  if (bytes.starts_with("bplist")) return true;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  bytes.remove_prefix(first);
  return bytes.starts_with("<?xml") || bytes.starts_with("<!DOCTYPE plist") ||
         bytes.starts_with("<plist");
}

}  // namespace

std::optional<std::string> Bundle::identifier() const {
  const auto content = read_regular_file(path_ + "/Contents/Info.plist", max_info_plist_size);
  if (!content || !is_binary_or_xml(*content)) return std::nullopt;
  const CFOwner<CFDataRef> data(CFDataCreate(kCFAllocatorDefault,
                                             reinterpret_cast<const UInt8*>(content->data()),
                                             static_cast<CFIndex>(content->size())));
  if (!data) return std::nullopt;
  // The reader hands a parse failure back here rather than logging it; any failure means no
  // identifier, so the error is let go unread.
  CFErrorRef raw_error = nullptr;
  const CFOwner<CFPropertyListRef> root(CFPropertyListCreateWithData(
      kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, &raw_error));
  const CFOwner<CFErrorRef> error(raw_error);
  if (!root || CFGetTypeID(root.get()) != CFDictionaryGetTypeID()) return std::nullopt;
  // Borrowed from the dictionary, which outlives its use here.
  const CFTypeRef identifier =
      CFDictionaryGetValue(static_cast<CFDictionaryRef>(root.get()), kCFBundleIdentifierKey);
  if (identifier == nullptr || CFGetTypeID(identifier) != CFStringGetTypeID()) {
    return std::nullopt;
  }
  return utf8_bytes(static_cast<CFStringRef>(identifier));
}

}  // namespace vorlanta::updater::platform
