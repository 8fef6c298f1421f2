#include "envelopes/base64url_blocks.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORLANTA_BASE64URL_AVX2 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vorlanta::envelopes::detail {

#if defined(VORLANTA_BASE64URL_AVX2)

namespace {

constexpr std::size_t kBlockChars = 32;
constexpr std::size_t kReserveChars = 8;  // room for the 4 bytes that a block writes beyond its 24

// Byte-wise signed range test: lo <= c <= hi. Bytes of 0x80 and above are negative and
// fall outside every range of the alphabet.
__attribute__((target("avx2"))) __m256i in_range(__m256i c, char lo, char hi) noexcept {
  return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(lo - 1))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(hi + 1)), c));
}

__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const char* in, std::size_t length,
                                                                unsigned char* out, bool& invalid) noexcept {
  // Per class of character, what turns it into its 6-bit value: A-Z 0..25, a-z 26..51,
  // 0-9 52..61, "-" 62, "_" 63.
  const __m256i upper_shift = _mm256_set1_epi8(-'A');
  const __m256i lower_shift = _mm256_set1_epi8(26 - 'a');
  const __m256i digit_shift = _mm256_set1_epi8(52 - '0');
  const __m256i dash_shift = _mm256_set1_epi8(62 - '-');
  const __m256i underscore_shift = _mm256_set1_epi8(63 - '_');
  // Four 6-bit values a b c d -> two 12-bit values (a b, c d) -> one 24-bit value, whose
  // three bytes are then put in text order.
  const __m256i pair_weights = _mm256_set1_epi32(0x01400140);
  const __m256i quad_weights = _mm256_set1_epi32(0x00011000);
  const __m256i byte_order =
      _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12,
                       -1, -1, -1, -1);
  __m256i outside = _mm256_setzero_si256();
  std::size_t done = 0;
  while (length - done >= kBlockChars + kReserveChars) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    const __m256i upper = in_range(c, 'A', 'Z');
    const __m256i lower = in_range(c, 'a', 'z');
    const __m256i digit = in_range(c, '0', '9');
    const __m256i dash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-'));
    const __m256i underscore = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('_'));
    const __m256i known = _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(_mm256_or_si256(digit, dash), underscore));
    outside = _mm256_or_si256(outside, _mm256_cmpeq_epi8(known, _mm256_setzero_si256()));
    if (out != nullptr) {
      const __m256i shift = _mm256_or_si256(
          _mm256_or_si256(_mm256_and_si256(upper, upper_shift), _mm256_and_si256(lower, lower_shift)),
          _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(digit, digit_shift), _mm256_and_si256(dash, dash_shift)),
                          _mm256_and_si256(underscore, underscore_shift)));
      const __m256i sextets = _mm256_add_epi8(c, shift);
      const __m256i pairs = _mm256_maddubs_epi16(sextets, pair_weights);
      const __m256i quads = _mm256_madd_epi16(pairs, quad_weights);
      const __m256i bytes = _mm256_shuffle_epi8(quads, byte_order);
      unsigned char* const target = out + done / 4 * 3;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm256_castsi256_si128(bytes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 12), _mm256_extracti128_si256(bytes, 1));
    }
    done += kBlockChars;
  }
  invalid = _mm256_movemask_epi8(outside) != 0;
  return done;
}

// Asked of the processor itself (CPUID, XGETBV) rather than through
// __builtin_cpu_supports, whose data lives in a compiler runtime that not every macOS
// toolchain links. AVX2 needs the processor's support and the system's: the system must
// save the YMM registers across context switches (XCR0 bits 1 and 2).
bool detect_avx2() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 0x6) != 0x6) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_AVX2) != 0;
}

bool has_avx2() noexcept {
  static const bool available = detect_avx2();
  return available;
}

}  // namespace

std::size_t decode_blocks(const char* in, std::size_t length, unsigned char* out, bool& invalid) noexcept {
  invalid = false;
  if (!has_avx2()) return 0;
  return decode_blocks_avx2(in, length, out, invalid);
}

#else

std::size_t decode_blocks(const char*, std::size_t, unsigned char*, bool& invalid) noexcept {
  invalid = false;
  return 0;
}

#endif

}  // namespace vorlanta::envelopes::detail
