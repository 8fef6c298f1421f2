#pragma once
// Reading one stored file below the content root: its location, containment, status, size
// and whole content. The bytes are not yet checked against the manifest's SHA-256; that is
// the caller's next step.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "content/manifest.h"
#include "support/result.h"
#include "support/wiped_buffer.h"

namespace vorlanta::content {

inline constexpr std::uint64_t kMaxStoredFileBytes = 536'870'912;  // 512 MiB

// In this order, the first failure deciding the code:
//  - compose content_root/packageId/packageVersion/entry_path and resolve it, every link
//    followed: "missing_file" when that fails;
//  - the resolved path must lie inside content_root: else "invalid_path";
//  - take its status through descriptors opened component by component without following
//    links (a directory swapped for a link after resolution is refused): "missing_file";
//  - "invalid_size" when the stored size is above 512 MiB, when declared_size is nullopt
//    (the entry's "size" is not an unsigned integer), or when the two differ;
//  - anything but a regular file (a directory, a named pipe, a device) answers
//    "missing_file" before a byte is read, so a named pipe never blocks the service;
//  - open it once (O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) and read it whole into
//    one buffer of its size: "missing_file" when opening or reading fails, when the opened
//    file is not the one whose status was taken, or when it yields more or fewer bytes than
//    its size.
// content_root is the canonical content root.
Result<WipedBytes> read_stored_file(std::string_view content_root, const PackageIdentity& package,
                                    std::string_view entry_path, std::optional<std::uint64_t> declared_size);

// The integrity check of bytes read by read_stored_file: their SHA-256, as 64 lowercase
// hex digits, must equal declared_sha256 byte for byte (an uppercase declaration never
// matches): "corrupt_package" otherwise, "crypto_error" when it cannot be computed.
Status check_integrity(std::span<const unsigned char> bytes, std::string_view declared_sha256);

}  // namespace vorlanta::content
