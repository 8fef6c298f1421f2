# Writes OUTPUT: a C++ source that defines NAME (namespace-qualified) as a std::string_view
# over the exact bytes of INPUT, as a byte array, so that no byte is reinterpreted.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${NAME}")
set(namespace "${CMAKE_MATCH_1}")
set(symbol "${CMAKE_MATCH_2}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include <string_view>
namespace ${namespace} {
namespace {
constexpr char bytes[${byte_count} + 1] = {${bytes} '\\0'};
}
extern const std::string_view ${symbol};
const std::string_view ${symbol}{bytes, ${byte_count}};
}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
