#pragma once
// The signed payloads and the over-long request line that the benchmarks send. Payloads are
// written as files for vorlanta-publish to sign; their bytes are fixed by their sizes.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlanta::bench {

inline constexpr std::size_t kMaxLineBytes = 25'165'824;    // the service's line limit
inline constexpr std::size_t kMaxPayloadBytes = 16'777'216;  // the largest signed payload

// A "release" payload of exactly `size` bytes: the four common members and one long string
// of base64url characters ("notes").
std::string release_payload_with_long_string(std::string_view issuer, std::size_t size);

// A "release" payload of exactly `size` bytes whose bulk is an array of small objects, about
// 37 bytes each ({"id":123,"name":"item-123","ok":true}).
std::string release_payload_with_small_objects(std::string_view issuer, std::size_t size);

// A verify request line of exactly kMaxLineBytes bytes (line feed included) whose envelope
// names a trusted key but carries more payload text than 16 MiB decodes to: the service
// reads, checks and parses the whole line and answers "invalid_size".
std::string oversized_payload_line(std::string_view key_id);

}  // namespace vorlanta::bench
