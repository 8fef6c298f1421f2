#include "payloads.h"

#include <cstdint>
#include <stdexcept>

namespace vorlanta::bench {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Deterministic filler: the same data in every run.
void append_random_text(std::string& out, std::size_t n) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    out += kAlphabet[state & 63];
  }
}

// The opening of a release payload: "{" and the members that sort before the bulk.
std::string payload_opening(std::string_view issuer) {
  std::string text = "{\"audience\":\"vorlanta-desktop-release\",\"issuer\":\"";
  text += issuer;
  text += '"';
  return text;
}

constexpr std::string_view kTail = ",\"type\":\"release\",\"version\":1}";

}  // namespace

std::string release_payload_with_long_string(std::string_view issuer, std::size_t size) {
  std::string payload = payload_opening(issuer);
  payload += ",\"notes\":\"";
  const std::size_t frame = payload.size() + 1 + kTail.size();
  if (size < frame) throw std::runtime_error("payload size too small");
  append_random_text(payload, size - frame);
  payload += '"';
  payload += kTail;
  return payload;
}

std::string release_payload_with_small_objects(std::string_view issuer, std::size_t size) {
  std::string payload = payload_opening(issuer);
  payload += ",\"items\":[";
  // Room for the closing of the array, a padding member that makes the size exact, the tail.
  const std::string pad_open = "],\"pad\":\"";
  const std::size_t reserve = pad_open.size() + 1 + kTail.size() + 64;
  for (std::uint64_t i = 0;; ++i) {
    const std::string id = std::to_string(i);
    const std::string item = std::string(i == 0 ? "" : ",") + "{\"id\":" + id + ",\"name\":\"item-" + id + "\",\"ok\":true}";
    if (payload.size() + item.size() + reserve > size) break;
    payload += item;
  }
  payload += pad_open;
  const std::size_t frame = payload.size() + 1 + kTail.size();
  append_random_text(payload, size - frame);
  payload += '"';
  payload += kTail;
  return payload;
}

std::string oversized_payload_line(std::string_view key_id) {
  std::string line = "{\"id\":1,\"operation\":\"verify\",\"payload\":{\"envelope\":{\"algorithm\":\"Ed25519\",\"keyId\":\"" +
                     std::string(key_id) + "\",\"payload\":\"";
  const std::string tail = "\",\"signature\":\"" + std::string(86, 'A') + "\"},\"type\":\"release\"}}\n";
  std::size_t text = kMaxLineBytes - line.size() - tail.size();
  // A length of 1 modulo 4 would be refused as malformed before its size is judged.
  std::size_t filler = 0;
  if (text % 4 == 1) {
    --text;
    filler = 1;
  }
  append_random_text(line, text);
  line += tail;
  line.insert(line.size() - 1, filler, ' ');  // JSON white space before the line feed
  if (line.size() != kMaxLineBytes) throw std::runtime_error("oversized line: wrong length");
  return line;
}

}  // namespace vorlanta::bench
