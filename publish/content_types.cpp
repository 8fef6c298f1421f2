#include "publish/content_types.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vorlanta::publish {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 35> kTypes{{
    {".avif", "image/avif"},     {".bmp", "image/bmp"},        {".css", "text/css"},
    {".csv", "text/csv"},        {".flac", "audio/flac"},      {".gif", "image/gif"},
    {".htm", "text/html"},       {".html", "text/html"},       {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},     {".jpg", "image/jpeg"},       {".js", "text/javascript"},
    {".json", "application/json"}, {".m4a", "audio/mp4"},      {".md", "text/markdown"},
    {".mjs", "text/javascript"}, {".mp3", "audio/mpeg"},       {".mp4", "video/mp4"},
    {".oga", "audio/ogg"},       {".ogg", "audio/ogg"},        {".opus", "audio/opus"},
    {".otf", "font/otf"},        {".pdf", "application/pdf"},  {".png", "image/png"},
    {".svg", "image/svg+xml"},   {".ttf", "font/ttf"},         {".txt", "text/plain"},
    {".wasm", "application/wasm"}, {".wav", "audio/wav"},      {".webm", "video/webm"},
    {".webp", "image/webp"},     {".woff", "font/woff"},       {".woff2", "font/woff2"},
    {".xml", "application/xml"}, {".yaml", "application/yaml"},
}};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::string_view extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return file_name.substr(dot);
}

std::optional<std::string_view> content_type_for(std::string_view file_name) {
  const std::string_view extension = extension_of(file_name);
  if (extension.empty()) return std::nullopt;
  for (const auto& [known, type] : kTypes) {
    if (equal_ignoring_ascii_case(extension, known)) return type;
  }
  return std::nullopt;
}

}  // namespace vorlanta::publish
