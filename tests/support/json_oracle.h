#pragma once
// Our JSON value held against nlohmann/json's reading of the same text, for the
// differential test and the differential fuzz target: same kinds, same numbers in the same
// form, same strings, members and elements.

#include <bit>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/value.h"
#include "json/writer.h"

namespace vorlanta::json {

// Where two values differ, as a path and a note; empty when they are the same.
inline std::string difference(const Value& ours, const nlohmann::json& theirs, const std::string& path) {
  const auto differ = [&](const std::string& what) { return path + ": " + what + " vs " + theirs.dump(); };
  switch (ours.kind()) {
    case Kind::Null:
      return theirs.is_null() ? "" : differ("null");
    case Kind::Bool:
      return theirs.is_boolean() && theirs.get<bool>() == *ours.as_bool() ? "" : differ("bool");
    case Kind::Unsigned:
      // nlohmann reads "-0" as its signed integer 0; ours reads it as unsigned 0 (its value).
      if (*ours.as_unsigned() == 0 && theirs.type() == nlohmann::json::value_t::number_integer && theirs.get<std::int64_t>() == 0) {
        return "";
      }
      return theirs.type() == nlohmann::json::value_t::number_unsigned && theirs.get<std::uint64_t>() == *ours.as_unsigned()
                 ? ""
                 : differ("unsigned " + std::to_string(*ours.as_unsigned()));
    case Kind::Signed:
      return theirs.type() == nlohmann::json::value_t::number_integer && theirs.get<std::int64_t>() == *ours.as_signed()
                 ? ""
                 : differ("signed " + std::to_string(*ours.as_signed()));
    case Kind::Double:
      return theirs.is_number_float() &&
                     std::bit_cast<std::uint64_t>(theirs.get<double>()) == std::bit_cast<std::uint64_t>(*ours.as_double())
                 ? ""
                 : differ("double " + to_string(ours));
    case Kind::String:
      return theirs.is_string() && theirs.get_ref<const std::string&>() == *ours.as_string() ? "" : differ("string");
    case Kind::Array: {
      const Array& array = *ours.as_array();
      if (!theirs.is_array() || theirs.size() != array.size()) return differ("array of " + std::to_string(array.size()));
      for (std::size_t i = 0; i < array.size(); ++i) {
        std::string d = difference(array[i], theirs[i], path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return "";
    }
    case Kind::Object: {
      const Object& object = *ours.as_object();
      if (!theirs.is_object() || theirs.size() != object.size()) return differ("object of " + std::to_string(object.size()));
      // nlohmann's default object is a std::map<std::string, ...>: byte order, like ours.
      auto it = theirs.begin();
      for (const Member& member : object) {
        const std::string name(std::string_view(member.name));
        if (it.key() != name) return differ("member " + name);
        std::string d = difference(member.value, it.value(), path + "." + name);
        if (!d.empty()) return d;
        ++it;
      }
      return "";
    }
    case Kind::Base64UrlBytes:
      return path + ": the reader never makes Base64UrlBytes";
  }
  return path + ": unknown kind";
}

}  // namespace vorlanta::json
