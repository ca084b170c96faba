#pragma once
// Arithmetic primitives of the numeric core: the one place where the library saturates,
// rounds and wraps. Every other function builds on these, so their rules are the rules of
// the whole library.
//
// Fixed point uses integer arithmetic only: products are formed exactly in 64 bits, divisions
// are 32-by-32-bit, and wrap-around is computed in unsigned arithmetic so that no operand
// can reach signed overflow. Arithmetic right shifts round toward minus infinity, integer
// division truncates toward zero.
//
// Float is strict IEEE-754 single precision: each operation below is one rounded
// single-precision operation, in the order written (the build forbids contraction and
// wider intermediates).
#include <bit>
#include <cstdint>
#include <type_traits>

#include "mlib/types.h"

// ---------------------------------------------------------------------------------------
// Wrap-around helpers: two's complement arithmetic modulo 2^32 / 2^16 done in unsigned
// types, so that overflow is the defined wrap rather than undefined behaviour. Conversion of
// an out-of-range unsigned or 64-bit value to a signed type takes it modulo 2^N (C++20).
// ---------------------------------------------------------------------------------------
namespace mlib_detail {
[[nodiscard]] constexpr std::int32_t AddWrap32(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int32_t SubWrap32(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int32_t MulWrap32(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// a * 2^n modulo 2^32 for n in 0..31.
[[nodiscard]] constexpr std::int32_t ShlWrap32(std::int32_t a, unsigned n) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n);
}
// Low 32 bits of a 64-bit value, read as signed.
[[nodiscard]] constexpr std::int32_t Low32(std::int64_t v) noexcept { return static_cast<std::int32_t>(v); }
// Low 16 bits of a 32-bit value, read as signed.
[[nodiscard]] constexpr std::int16_t Low16(std::int32_t v) noexcept { return static_cast<std::int16_t>(v); }
}  // namespace mlib_detail

// ---------------------------------------------------------------------------------------
// Saturating addition, subtraction and absolute value
// ---------------------------------------------------------------------------------------

// F32 a + b (Q1.31 + Q1.31 -> Q1.31). The sum is formed modulo 2^32; when both operands have
// the same sign and the sum's sign differs, it saturates to 0x7FFFFFFF / 0x80000000.
[[nodiscard]] constexpr frac32_t MLIB_AddClamp_F32(frac32_t a, frac32_t b) noexcept {
    const std::int32_t s = mlib_detail::AddWrap32(a, b);
    if ((s & ~a & ~b) < 0) return INT32_MAX;  // two non-negatives gave a negative
    if ((a & b & ~s) < 0) return INT32_MIN;   // two negatives gave a non-negative
    return s;
}

// F32 a - b (Q1.31 - Q1.31 -> Q1.31). The difference is formed modulo 2^32; when the operands
// differ in sign and the difference takes the subtrahend's sign, it saturates.
[[nodiscard]] constexpr frac32_t MLIB_SubClamp_F32(frac32_t a, frac32_t b) noexcept {
    const std::int32_t d = mlib_detail::SubWrap32(a, b);
    if ((d & ~a & b) < 0) return INT32_MAX;  // a >= 0, b < 0, d < 0
    if ((a & ~b & ~d) < 0) return INT32_MIN;  // a < 0, b >= 0, d >= 0
    return d;
}

// F16 a + b (Q1.15): formed exactly in 32 bits, clamped to [-32768, 32767].
[[nodiscard]] constexpr frac16_t MLIB_AddClamp_F16(frac16_t a, frac16_t b) noexcept {
    const std::int32_t s = std::int32_t{a} + std::int32_t{b};
    return static_cast<frac16_t>(s > INT16_MAX ? INT16_MAX : (s < INT16_MIN ? INT16_MIN : s));
}

// F16 a - b (Q1.15): formed exactly in 32 bits, clamped to [-32768, 32767].
[[nodiscard]] constexpr frac16_t MLIB_SubClamp_F16(frac16_t a, frac16_t b) noexcept {
    const std::int32_t d = std::int32_t{a} - std::int32_t{b};
    return static_cast<frac16_t>(d > INT16_MAX ? INT16_MAX : (d < INT16_MIN ? INT16_MIN : d));
}

// |a| for F32; the one value without a positive counterpart, 0x80000000 (-1.0), gives
// 0x7FFFFFFF.
[[nodiscard]] constexpr frac32_t MLIB_AbsClamp_F32(frac32_t a) noexcept {
    if (a == INT32_MIN) return INT32_MAX;
    return a < 0 ? -a : a;
}

// |a| for F16; 0x8000 (-1.0) gives 0x7FFF.
[[nodiscard]] constexpr frac16_t MLIB_AbsClamp_F16(frac16_t a) noexcept {
    if (a == INT16_MIN) return INT16_MAX;
    return static_cast<frac16_t>(a < 0 ? -a : a);
}

// ---------------------------------------------------------------------------------------
// Shifts and normalisation
// ---------------------------------------------------------------------------------------
// Counts are meant to be 0..31 (-31..31 for the two-way shifts). Larger counts, which arise
// only at extremes (a ramp increment below one LSB, a division by -2^-31), are defined here
// as the limit of the same rule: a left shift by 32 or more saturates every non-zero value
// (0 stays 0), and a right shift by 32 or more gives the sign fill (0 or -1), which is the
// exact floor of a / 2^n.

// F32 a * 2^n, saturated (Q1.31 -> Q1.31), n unsigned. Values above 0x7FFFFFFF >> n
// saturate to 0x7FFFFFFF; values at or below 0x80000000 >> n give 0x80000000 (for the value
// equal to it, that is its exact shifted value).
[[nodiscard]] constexpr frac32_t MLIB_ShiftLeftClamp_F32(frac32_t a, std::uint16_t n) noexcept {
    if (n >= 32) return a > 0 ? INT32_MAX : (a < 0 ? INT32_MIN : 0);  // limit of the rule
    if (a > (INT32_MAX >> n)) return INT32_MAX;
    if (a > (INT32_MIN >> n)) return mlib_detail::ShlWrap32(a, n);  // exact: it fits
    return INT32_MIN;
}

// F32 a / 2^n, arithmetic shift (rounds toward minus infinity). Counts of 32 or more give
// the sign fill.
[[nodiscard]] constexpr frac32_t MLIB_ShiftRight_F32(frac32_t a, std::uint16_t n) noexcept {
    return n >= 32 ? (a >> 31) : (a >> n);
}

// Two-way shift, left for n >= 0 (saturating), right for n < 0 (arithmetic, by -n).
[[nodiscard]] constexpr frac32_t MLIB_ShiftBiLeft_F32(frac32_t a, std::int16_t n) noexcept {
    if (n < 0) return MLIB_ShiftRight_F32(a, static_cast<std::uint16_t>(-std::int32_t{n}));
    return MLIB_ShiftLeftClamp_F32(a, static_cast<std::uint16_t>(n));
}

// Two-way shift, right for n >= 0 (arithmetic), left for n < 0 (saturating, by -n).
[[nodiscard]] constexpr frac32_t MLIB_ShiftBiRight_F32(frac32_t a, std::int16_t n) noexcept {
    if (n < 0) return MLIB_ShiftLeftClamp_F32(a, static_cast<std::uint16_t>(-std::int32_t{n}));
    return MLIB_ShiftRight_F32(a, static_cast<std::uint16_t>(n));
}

// Number of redundant sign bits of a 32-bit value: the left shift that brings a positive a
// into [0x40000000, 0x7FFFFFFF] or a negative a into [0x80000000, 0xBFFFFFFF]. 0 and -1 give
// 31. Computed as 30 - floor(log2 v) by a five-step binary search, v = a (a > 0) or ~a.
[[nodiscard]] constexpr std::int16_t MLIB_NormCount_F32(std::int32_t a) noexcept {
    std::int32_t v = a > 0 ? a : ~a;
    if (v == 0) v = -1;  // a = -1; a = 0 already gave ~0 = -1
    // For v = -1 every test fails and the last step gives -1, so the count is 31.
    const std::int32_t t16 = v > 0xFFFF ? 16 : 0;
    v >>= t16;
    const std::int32_t t8 = v > 0xFF ? 8 : 0;
    v >>= t8;
    const std::int32_t t4 = v > 0xF ? 4 : 0;
    v >>= t4;
    const std::int32_t t2 = v > 3 ? 2 : 0;
    v >>= t2;
    const std::int32_t t1 = v >> 1;
    return static_cast<std::int16_t>(30 - (t16 | t8 | t4 | t2 | t1));
}

// ---------------------------------------------------------------------------------------
// Multiplication
// ---------------------------------------------------------------------------------------

// F32 a * b (Q1.31 * Q1.31 -> Q2.62 exact in 64 bits -> Q1.31). Rounds half up:
// (p + 2^30) >> 31. No saturation: the only overflow, (-1) * (-1), wraps to 0x80000000.
[[nodiscard]] constexpr frac32_t MLIB_MulRound_F32(frac32_t a, frac32_t b) noexcept {
    const std::int64_t p = std::int64_t{a} * std::int64_t{b};
    return mlib_detail::Low32((p + 0x40000000) >> 31);
}

// F16 a * b (Q1.15 * Q1.15 -> Q2.30 exact in 32 bits -> Q1.15). Truncates toward minus
// infinity (p >> 15); the low 16 bits are kept, so (-1) * (-1) wraps to 0x8000.
[[nodiscard]] constexpr frac16_t MLIB_MulTrunc_F16(frac16_t a, frac16_t b) noexcept {
    const std::int32_t p = std::int32_t{a} * std::int32_t{b};
    return mlib_detail::Low16(p >> 15);
}

// F16 a * F16 b -> F32 (Q1.15 * Q1.15 -> Q2.30 exact in 32 bits -> Q1.31): the exact product
// doubled, kept in 32 bits. Nothing is lost; the only product that does not fit, (-1) * (-1)
// = +1.0, wraps to 0x80000000 (-1.0).
[[nodiscard]] constexpr frac32_t MLIB_Mul_F32ss(frac16_t a, frac16_t b) noexcept {
    return mlib_detail::ShlWrap32(std::int32_t{a} * std::int32_t{b}, 1);
}

// A32 a * F16 b (Q17.15 * Q1.15 -> Q18.30 exact in 64 bits -> Q1.15). Truncates toward minus
// infinity (p >> 15) and keeps the low 16 bits: no saturation, a product outside [-1, 1)
// wraps modulo 2.
[[nodiscard]] constexpr frac16_t MLIB_Mul_F16as(acc32_t a, frac16_t b) noexcept {
    const std::int64_t p = std::int64_t{a} * std::int64_t{b};
    return static_cast<frac16_t>(p >> 15);  // low 16 bits
}

// F16 x -> F32 (Q1.15 -> Q1.31): x * 2^16, exact; the low half is zero.
[[nodiscard]] constexpr frac32_t MLIB_Convert_F32s(frac16_t x) noexcept {
    return mlib_detail::ShlWrap32(x, 16);
}

// ---------------------------------------------------------------------------------------
// Wrap-around angle arithmetic
// ---------------------------------------------------------------------------------------
// A position in F32 (Q1.31, 1.0 = pi) covers one turn with the whole 32-bit range, so these
// take their results modulo 2^32 on purpose: passing +1.0 lands on -1.0, the turn from pi
// to -pi. Nothing saturates.

// F32 a + b modulo 2^32.
[[nodiscard]] constexpr frac32_t MLIB_AddWrap_F32(frac32_t a, frac32_t b) noexcept {
    return mlib_detail::AddWrap32(a, b);
}

// A32 a * F32 b -> F32 (Q17.15 * Q1.31 = Q18.46, exact in 64 bits, >> 15 toward minus
// infinity -> Q1.31), low 32 bits: a product outside [-1, 1) wraps modulo 2.
[[nodiscard]] constexpr frac32_t MLIB_Mul_F32al(acc32_t a, frac32_t b) noexcept {
    return mlib_detail::Low32((std::int64_t{a} * std::int64_t{b}) >> 15);
}

// A32 a * A32 b -> F32 (Q17.15 * Q17.15 = Q34.30, doubled to Q.31), low 32 bits: the low 32
// bits of the integer product, times 2, modulo 2^32. Exact, no rounding; wraps modulo 2.
[[nodiscard]] constexpr frac32_t MLIB_Mul_F32aa(acc32_t a, acc32_t b) noexcept {
    return mlib_detail::ShlWrap32(mlib_detail::MulWrap32(a, b), 1);
}

// ---------------------------------------------------------------------------------------
// Wide intermediates: 64-bit sums of products, scaled back and saturated
// ---------------------------------------------------------------------------------------

// A 64-bit intermediate clamped to [-2^31, 2^31 - 1] (F32, or any 32-bit raw value).
[[nodiscard]] constexpr frac32_t MLIB_SatFrom64_F32(std::int64_t v) noexcept {
    return static_cast<frac32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// A 64-bit intermediate clamped to [-32768, 32767] (F16).
[[nodiscard]] constexpr frac16_t MLIB_SatFrom64_F16(std::int64_t v) noexcept {
    return static_cast<frac16_t>(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v));
}

// floor((p0 + p1 + ...) / 2^n) for n in 0..31 and terms of magnitude at most 2^62 (products
// of two 32-bit values), fewer than 2^(n+1) of them, computed exactly although the sum itself
// may not fit in 64 bits: each term splits into p >> n and its remainder p & (2^n - 1), the
// floored parts are summed, and the remainders (each below 2^n) contribute the floor of their
// own sum.
template <typename... Terms>
[[nodiscard]] constexpr std::int64_t MLIB_ShiftRightSum_64(std::uint16_t n, Terms... terms) noexcept {
    static_assert((std::is_same_v<Terms, std::int64_t> && ...), "terms are 64-bit products");
    const std::int64_t mask = (std::int64_t{1} << n) - 1;
    const std::int64_t floors = ((terms >> n) + ...);
    const std::int64_t remainders = ((terms & mask) + ...);
    return floors + (remainders >> n);
}

// ---------------------------------------------------------------------------------------
// Division family
// ---------------------------------------------------------------------------------------
// a / b without any 64-bit division. Both operands are normalised (the dividend one bit less
// than the divisor), the divisor is rounded to its upper 16 bits h, and two 32-by-32-bit
// divisions give 15 quotient bits each: q1 = A / h, then the remainder r of A against the
// full divisor (B * q1 >> 16, exact 64-bit product) gives q2 = (r << 15) / h. The quotient
// q = (q1 << 15) + q2 is in Q1.31 relative to the normalised operands and is shifted back by
// s = nb - sa. Divisions truncate toward zero, arithmetic shifts toward minus infinity, all
// intermediate sums and left shifts wrap modulo 2^32. The result is the exact quotient up to
// the error of the 16-bit rounded divisor (under 10 LSB of Q1.31), not a correctly rounded
// one. That error can overshoot: a quotient a few LSB below +1.0 can come out as 2^31, which
// the wrapping members turn into 0x80000000 (2^30 / (2^30 + 1) does) and the saturating
// members into 0x7FFFFFFF.
//
// s lies in -30..32; s = 32 arises only for the divisor -1 (-2^-31) with a normalised
// dividend, whose true quotient does not fit. The wrapping members then give 0 (2^32 * q
// modulo 2^32), the saturating members the saturation value of the quotient's sign.

namespace mlib_detail {
struct NormQuotient {
    std::int32_t q;  // quotient of the normalised operands
    std::int32_t s;  // left shift that scales q back to a / b in Q1.31
};

// Normalised two-step quotient for b != 0.
[[nodiscard]] constexpr NormQuotient DivNormCore(std::int32_t a, std::int32_t b) noexcept {
    const std::int32_t nb = MLIB_NormCount_F32(b);
    const std::int32_t den = ShlWrap32(b, static_cast<unsigned>(nb));  // |den| in [2^30, 2^31]
    const std::int32_t sa = MLIB_NormCount_F32(a) - 1;                 // -1..30
    const std::int32_t num = sa >= 0 ? ShlWrap32(a, static_cast<unsigned>(sa)) : (a >> 1);
    const std::int32_t h = ((den >> 15) + 1) >> 1;  // |h| in [2^14, 2^15]: never 0 or -1
    const std::int32_t q1 = num / h;                 // |q1| <= 2^16
    const std::int32_t r = SubWrap32(num, Low32((std::int64_t{den} * q1) >> 16));
    const std::int32_t q2 = ShlWrap32(r, 15) / h;
    return {AddWrap32(ShlWrap32(q1, 15), q2), nb - sa};
}

// a / b for b of 16 bits, b != 0: quotient and remainder truncated toward zero. The one
// quotient that does not fit, INT32_MIN / -1 = 2^31, is taken modulo 2^32 (INT32_MIN, with
// remainder 0), the wrap-around of 32-bit division.
struct ShortQuotient {
    std::int32_t q;
    std::int32_t r;
};
[[nodiscard]] constexpr ShortQuotient DivShortCore(std::int32_t a, std::int32_t b) noexcept {
    if (b == -1) return {SubWrap32(0, a), 0};
    return {a / b, a % b};
}
}  // namespace mlib_detail

// F32 a / F32 b -> F32 (a/b * 2^31). Zero divisor: 0x7FFFFFFF for a >= 0, 0x80000000 for
// a < 0. No saturation: a quotient outside [-1, 1) wraps (q << s modulo 2^32); for s >= 32
// (divisor -1) the result is 0.
[[nodiscard]] constexpr frac32_t MLIB_DivNorm_F32(frac32_t a, frac32_t b) noexcept {
    if (b == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
    const auto [q, s] = mlib_detail::DivNormCore(a, b);
    if (s >= 32) return 0;  // q * 2^32 modulo 2^32
    if (s >= 0) return mlib_detail::ShlWrap32(q, static_cast<unsigned>(s));
    return q >> -s;
}

// F32 a / F32 b -> F32, saturated. Zero divisor as MLIB_DivNorm_F32. The scaling back
// saturates (MLIB_ShiftLeftClamp_F32), so a quotient outside [-1, 1) gives the limit of its
// sign.
[[nodiscard]] constexpr frac32_t MLIB_DivNormClamp_F32(frac32_t a, frac32_t b) noexcept {
    if (b == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
    const auto [q, s] = mlib_detail::DivNormCore(a, b);
    if (s >= 0) return MLIB_ShiftLeftClamp_F32(q, static_cast<std::uint16_t>(s));
    return q >> -s;
}

// F32 a / F32 b -> F16: the upper 16 bits of the MLIB_DivNorm_F32 result (truncation toward
// minus infinity, wrapping like it). Zero divisor: 0x7FFF whatever the dividend's sign.
[[nodiscard]] constexpr frac16_t MLIB_DivNormHigh_F16ll(frac32_t a, frac32_t b) noexcept {
    if (b == 0) return INT16_MAX;
    return static_cast<frac16_t>(static_cast<std::uint32_t>(MLIB_DivNorm_F32(a, b)) >> 16);
}

// F32 a / F32 b -> F16, saturated: the saturated Q1.31 quotient (MLIB_DivNormClamp_F32)
// truncated to its upper 16 bits (arithmetic shift, toward minus infinity). Zero divisor:
// 0x7FFF for a >= 0, 0x8000 for a < 0.
[[nodiscard]] constexpr frac16_t MLIB_DivNormClamp_F16ll(frac32_t a, frac32_t b) noexcept {
    if (b == 0) return a >= 0 ? INT16_MAX : INT16_MIN;
    return static_cast<frac16_t>(MLIB_DivNormClamp_F32(a, b) >> 16);
}

// F32 a / F16 b -> F32 (a * 2^15 / b): b is the low 16 bits of the divisor argument. The
// integer quotient q = a / b and the fraction (r << 15) / b, both truncated toward zero,
// make the result q * 2^15 + fraction, which is the exact quotient truncated toward zero,
// taken modulo 2^32 (no saturation). Zero divisor: 0x7FFFFFFF for a >= 0, else 0x80000000.
[[nodiscard]] constexpr frac32_t MLIB_DivShort_F32ls(frac32_t a, std::int32_t b) noexcept {
    const std::int32_t d = mlib_detail::Low16(b);
    if (d == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
    const auto [q, r] = mlib_detail::DivShortCore(a, d);
    return mlib_detail::AddWrap32(mlib_detail::ShlWrap32(q, 15), mlib_detail::ShlWrap32(r, 15) / d);  // |r| < 2^15: exact
}

// F32 a / F16 b -> F32, saturated on the integer quotient: q = a / b above 0xFFFF gives
// 0x7FFFFFFF, below -0x10000 gives 0x80000000; otherwise as MLIB_DivShort_F32ls. The true
// quotient of INT32_MIN / -1 (2^31) saturates to 0x7FFFFFFF. Zero divisor as
// MLIB_DivShort_F32ls.
[[nodiscard]] constexpr frac32_t MLIB_DivShortClamp_F32ls(frac32_t a, std::int32_t b) noexcept {
    const std::int32_t d = mlib_detail::Low16(b);
    if (d == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
    if (a == INT32_MIN && d == -1) return INT32_MAX;
    const std::int32_t q = a / d;
    if (q > 0xFFFF) return INT32_MAX;
    if (q < -0x10000) return INT32_MIN;
    return MLIB_DivShort_F32ls(a, d);
}

// ---------------------------------------------------------------------------------------
// Square and square root
// ---------------------------------------------------------------------------------------

// sqrt of F32 a -> F16: floor(sqrt(a / 2^31) * 2^15) = floor(sqrt(a / 2)), by 15 trial bits
// against x = a >> 1 (unsigned compare; t * t < 2^30 cannot overflow). a <= 0 gives 0.
[[nodiscard]] constexpr frac16_t MLIB_SqrtBitwise_F16l(frac32_t a) noexcept {
    if (a <= 0) return 0;
    const std::uint32_t x = static_cast<std::uint32_t>(a) >> 1;
    std::uint32_t r = 0;
    for (std::uint32_t bit = 0x4000; bit != 0; bit >>= 1) {
        const std::uint32_t t = r + bit;
        if (t * t <= x) r = t;
    }
    return static_cast<frac16_t>(r);
}

// F32 x squared (Q1.31 * Q1.31 -> Q1.31) from its 16-bit halves, without a 64-bit product:
// hi = x >> 16 (signed), lo = x & 0xFFFF; result = 2 * hi * hi + 2 * ((lo * hi) >> 15).
// The lo * lo term is dropped and the cross term truncated toward minus infinity, so the
// result is 0 to 3 LSB below the floor of the exact square. Products and the sum wrap modulo 2^32:
// |x| > 0.7071 (2 * hi * hi reaching 2^31) wraps, so callers scale such operands first.
[[nodiscard]] constexpr frac32_t MLIB_SquareSplit_F32(frac32_t x) noexcept {
    const std::int32_t hi = x >> 16;
    const std::int32_t lo = x & 0xFFFF;
    const std::int32_t twice_hi = (x >> 15) & ~1;  // 2 * hi
    const std::int32_t cross = (lo * hi) >> 15;    // |lo * hi| < 2^31
    return mlib_detail::AddWrap32(mlib_detail::MulWrap32(twice_hi, hi), 2 * cross);
}

// FLT square root approximation: an initial guess from the bit pattern (exponent halved,
// bits >> 1 plus 0x1FC00000), then two Newton steps with the first halving folded into the
// second: y = x / g + g; result = x / y + y * 0.25. Each operation single precision. For
// normal x the result lies within about -1e-7 .. +1.6e-6 relative of the true root (Newton
// steps approach from above; 2.0 gives 1.4142157). Subnormal x gets a poor bit-pattern guess
// and a much larger error. x <= 0 or NaN gives 0.0; +inf gives NaN (inf / inf).
[[nodiscard]] constexpr float MLIB_SqrtApprox_FLT(float x) noexcept {
    if (!(x > 0.0f)) return 0.0f;
    const std::int32_t bits = std::bit_cast<std::int32_t>(x);
    const float g = std::bit_cast<float>((bits >> 1) + 0x1FC00000);
    const float y = x / g + g;
    const float quotient = x / y;
    const float quarter = y * 0.25f;
    return quotient + quarter;
}

// ---------------------------------------------------------------------------------------
// Single-precision helpers
// ---------------------------------------------------------------------------------------

// a + b * c with two roundings: the product is rounded to single, then the sum.
// Never fused: the result may differ in the last bit from a fused multiply-add.
[[nodiscard]] constexpr float MLIB_MulAdd_FLT(float a, float b, float c) noexcept {
    const float product = b * c;
    return a + product;
}

// Negation flips the sign bit only, so -0.0, infinities and NaN payloads pass through.
[[nodiscard]] constexpr float MLIB_Neg_FLT(float x) noexcept {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) ^ 0x80000000u);
}

// Absolute value negates only when x < 0: -0.0 and NaN are returned unchanged.
[[nodiscard]] constexpr float MLIB_Abs_FLT(float x) noexcept { return x < 0.0f ? MLIB_Neg_FLT(x) : x; }

// Magnitude with the sign bit cleared / set, whatever the value: -0.0 gives +0.0 / -0.0, and
// a NaN keeps its payload with the sign bit changed.
[[nodiscard]] constexpr float MLIB_Magnitude_FLT(float x) noexcept {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu);
}
[[nodiscard]] constexpr float MLIB_NegMagnitude_FLT(float x) noexcept {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) | 0x80000000u);
}

// Minimum / maximum: the first operand when the comparison holds, else the second. A NaN in
// the first place therefore yields the second operand; a NaN in the second place is returned.
[[nodiscard]] constexpr float MLIB_Min_FLT(float a, float b) noexcept { return a < b ? a : b; }
[[nodiscard]] constexpr float MLIB_Max_FLT(float a, float b) noexcept { return a > b ? a : b; }

// ---------------------------------------------------------------------------------------
// Float to fixed point: scale, saturate, truncate
// ---------------------------------------------------------------------------------------
// Input FLT x. Upper test x >= upper limit gives the largest value, lower test x < lower
// limit the smallest; the limits themselves are exactly representable, so -1.0 (or
// -65536.0) passes the scaling and yields the most negative value exactly. In between the
// result is the single-precision product x * scale truncated toward zero.
// NaN passes neither test and has no integer value: it converts to 0 (decided here, for
// every float-to-fixed conversion of the library). Infinities saturate by the tests.

// FLT x already in raw units -> signed 32-bit (A32 or any 32-bit raw value), truncated toward
// zero: x >= 2^31 gives 0x7FFFFFFF, x < -2^31 gives 0x80000000, NaN gives 0 like every
// float-to-fixed conversion here.
[[nodiscard]] constexpr acc32_t MLIB_Trunc_A32f(float x) noexcept {
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x < -2147483648.0f) return INT32_MIN;
    if (x != x) return 0;  // NaN -> 0
    return static_cast<acc32_t>(x);  // |x| <= 2^31 - 128 here: the truncation fits
}

// FLT x -> F16 (Q1.15): thresholds 1.0 / -1.0, scale 2^15, results 0x7FFF / 0x8000.
[[nodiscard]] constexpr frac16_t MLIB_ClampFromFlt_F16(float x) noexcept {
    if (x >= 1.0f) return INT16_MAX;
    if (x < -1.0f) return INT16_MIN;
    if (x != x) return 0;  // NaN -> 0
    return static_cast<frac16_t>(x * 32768.0f);  // |product| <= 2^15, truncation toward zero
}

// FLT x -> F32 (Q1.31): thresholds 1.0 / -1.0, scale 2^31 (bits 0x4F000000),
// results 0x7FFFFFFF / 0x80000000. Below 1.0 the largest float is 1 - 2^-24, whose
// product 2^31 - 2^7 fits.
[[nodiscard]] constexpr frac32_t MLIB_ClampFromFlt_F32(float x) noexcept {
    if (x >= 1.0f) return INT32_MAX;
    if (x < -1.0f) return INT32_MIN;
    if (x != x) return 0;  // NaN -> 0
    return static_cast<frac32_t>(x * 2147483648.0f);
}

// FLT x -> A32 (Q17.15): thresholds 65536.0 / -65536.0 (bits 0x47800000 / 0xC7800000),
// scale 2^15 (bits 0x47000000), results 0x7FFFFFFF / 0x80000000.
[[nodiscard]] constexpr acc32_t MLIB_ClampFromFlt_A32(float x) noexcept {
    if (x >= 65536.0f) return INT32_MAX;
    if (x < -65536.0f) return INT32_MIN;
    if (x != x) return 0;  // NaN -> 0
    return static_cast<acc32_t>(x * 32768.0f);
}
