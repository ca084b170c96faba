#pragma once
// Support for the random sweeps of the numeric core: exact wide-integer reference arithmetic
// and deterministic operand streams. Uniform 32-bit
// values almost never hit the places where fixed-point code goes wrong (powers of two, the
// limits, tiny magnitudes, neighbouring operands), so the stream mixes uniform values with
// values of every magnitude and values next to powers of two and to the limits.
#include <bit>
#include <cstdint>

namespace mlib_test {

// Exact reference arithmetic: 128 bits hold every product and shifted dividend of 32-bit
// operands, so the references below never round or overflow.
__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

// floor(a / b), b != 0 (C++ division truncates toward zero).
constexpr Int128 FloorDiv(Int128 a, Int128 b) noexcept {
    const Int128 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// The value saturated to the signed 32-bit / 16-bit range.
constexpr std::int32_t Saturate32(Int128 v) noexcept {
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v));
}
constexpr std::int16_t Saturate16(Int128 v) noexcept {
    return v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : static_cast<std::int16_t>(v));
}
// The value modulo 2^32 / 2^16, read as signed.
constexpr std::int32_t Wrap32(Int128 v) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<UInt128>(v)));
}
constexpr std::int16_t Wrap16(Int128 v) noexcept {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<UInt128>(v)));
}

// splitmix64: tiny, fast and of good quality; a fixed seed makes every run identical.
class OperandStream {
public:
    explicit OperandStream(std::uint64_t seed) noexcept : state_(seed) {}

    std::uint64_t Next64() noexcept {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    // A 32-bit operand from the mixture described above.
    std::int32_t Any32() noexcept {
        const std::uint64_t r = Next64();
        const auto bits = static_cast<std::uint32_t>(r >> 32);
        const unsigned shift = static_cast<unsigned>(r >> 8) & 31u;
        const std::int32_t small = static_cast<std::int32_t>((r >> 16) & 7u) - 4;  // -4..3
        switch (r & 7u) {
            case 0:
            case 1:
            case 2:  // uniform
                return static_cast<std::int32_t>(bits);
            case 3:
            case 4:  // every magnitude: a uniform value shifted down (arithmetic)
                return static_cast<std::int32_t>(bits) >> shift;
            case 5: {  // next to a power of two, either sign
                const auto power = static_cast<std::int32_t>(std::uint32_t{1} << (shift % 31u));
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(((r >> 20) & 1u) ? -power : power) +
                                                 static_cast<std::uint32_t>(small));
            }
            case 6:  // next to the limits and to zero
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(((r >> 20) & 1u) ? INT32_MIN : 0) +
                                                 static_cast<std::uint32_t>(small));
            default:  // normalised magnitude [2^30, 2^31), either sign
                return static_cast<std::int32_t>(((r >> 20) & 1u) ? ~(bits | 0x40000000u) & 0xFFFFFFFFu
                                                                   : (bits | 0x40000000u) & 0x7FFFFFFFu);
        }
    }

    // A 16-bit operand: the upper half of a 32-bit one, so it inherits the same mixture.
    std::int16_t Any16() noexcept {
        const std::int32_t v = Any32();
        return static_cast<std::int16_t>((Next64() & 1u) ? (v >> 16) : v);
    }

    // A float from a uniform bit pattern: every exponent equally likely, NaN and infinities
    // included.
    float AnyFloat() noexcept { return std::bit_cast<float>(static_cast<std::uint32_t>(Next64() >> 32)); }

private:
    std::uint64_t state_;
};

}  // namespace mlib_test
