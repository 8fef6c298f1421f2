#pragma once
// The "contentType" that a package manifest declares for a file, guessed from its name.

#include <optional>
#include <string_view>

namespace vorlanta::publish {

// The media type for the file name's extension (compared without regard to ASCII case),
// or nullopt when the extension is unknown or there is none; the manifest then carries no
// "contentType" for the file.
std::optional<std::string_view> content_type_for(std::string_view file_name);

// The extension of a file name, dot included ("song.ogg" -> ".ogg"), or "" when the name
// has none (".hidden" and "README" have none).
std::string_view extension_of(std::string_view file_name);

}  // namespace vorlanta::publish
