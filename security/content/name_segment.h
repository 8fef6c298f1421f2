#pragma once
// The one rule that package ids, package versions and stored file names obey, so that the
// location of a stored file is always a plain, fixed-depth path below the content root.

#include <cstddef>
#include <string_view>

namespace vorlanta::content {

inline constexpr std::size_t kMaxNameSegmentBytes = 180;

// True when name is 1 to 180 bytes of ASCII letters, digits, ".", "-" and "_", and is
// neither "." nor "..". Bytes are compared as they are: no case folding.
bool is_name_segment(std::string_view name) noexcept;

}  // namespace vorlanta::content
