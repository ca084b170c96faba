// The block adapters of the conversion and multiply modules: each must store exactly the
// library function's result through its output pointer, for every kind of input value.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "adapters/sfb_conv_flta.h"
#include "adapters/sfb_conv_fltl.h"
#include "adapters/sfb_conv_flts.h"
#include "adapters/sfb_convert_f32s.h"
#include "adapters/sfb_convertsc_fltsf.h"
#include "adapters/sfb_convsc_fltlf.h"
#include "adapters/sfb_mul_f16as.h"
#include "mlib/conv.h"
#include "value_print.h"

namespace {

// One row per adapter: run it and the library function on the same inputs (the 32-bit
// integer input, taken to its port type, and the float input where the block has one) and
// return both results as raw output bits. The output is pre-filled with a pattern no result
// has, so an adapter that does not store is caught.
struct AdapterCase {
    const char* adapter;
    std::uint32_t (*viaAdapter)(std::int32_t, std::int32_t, float);
    std::uint32_t (*viaLibrary)(std::int32_t, std::int32_t, float);
};

template <typename T>
std::uint32_t RawBits(T v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    return bits;
}

template <typename T>
T Poisoned() {
    T v;
    std::memset(&v, 0xA5, sizeof v);
    return v;
}

const AdapterCase kAdapters[] = {
    {"MLIB_Conv_w_FLTs",
     [](std::int32_t x, std::int32_t, float) {
         float out = Poisoned<float>();
         MLIB_Conv_w_FLTs(static_cast<frac16_t>(x), &out);
         return RawBits(out);
     },
     [](std::int32_t x, std::int32_t, float) { return RawBits(MLIB_Conv_FLTs(static_cast<frac16_t>(x))); }},
    {"MLIB_Conv_w_FLTl",
     [](std::int32_t x, std::int32_t, float) {
         float out = Poisoned<float>();
         MLIB_Conv_w_FLTl(x, &out);
         return RawBits(out);
     },
     [](std::int32_t x, std::int32_t, float) { return RawBits(MLIB_Conv_FLTl(x)); }},
    {"MLIB_Conv_w_FLTa",
     [](std::int32_t x, std::int32_t, float) {
         float out = Poisoned<float>();
         MLIB_Conv_w_FLTa(x, &out);
         return RawBits(out);
     },
     [](std::int32_t x, std::int32_t, float) { return RawBits(MLIB_Conv_FLTa(x)); }},
    {"MLIB_ConvertSc_w_FLTsf",
     [](std::int32_t x, std::int32_t, float scale) {
         float out = Poisoned<float>();
         MLIB_ConvertSc_w_FLTsf(static_cast<frac16_t>(x), scale, &out);
         return RawBits(out);
     },
     [](std::int32_t x, std::int32_t, float scale) {
         return RawBits(MLIB_ConvertSc_FLTsf(static_cast<frac16_t>(x), scale));
     }},
    {"MLIB_ConvSc_w_FLTlf",
     [](std::int32_t x, std::int32_t, float scale) {
         float out = Poisoned<float>();
         MLIB_ConvSc_w_FLTlf(x, scale, &out);
         return RawBits(out);
     },
     [](std::int32_t x, std::int32_t, float scale) { return RawBits(MLIB_ConvSc_FLTlf(x, scale)); }},
    {"MLIB_Convert_w_F32s",
     [](std::int32_t x, std::int32_t, float) {
         frac32_t out = Poisoned<frac32_t>();
         MLIB_Convert_w_F32s(static_cast<frac16_t>(x), &out);
         return RawBits(out);
     },
     [](std::int32_t x, std::int32_t, float) { return RawBits(MLIB_Convert_F32s(static_cast<frac16_t>(x))); }},
    {"MLIB_Mul_w_F16as",
     [](std::int32_t a, std::int32_t b, float) {
         frac16_t out = Poisoned<frac16_t>();
         MLIB_Mul_w_F16as(a, static_cast<frac16_t>(b), &out);
         return RawBits(out);
     },
     [](std::int32_t a, std::int32_t b, float) { return RawBits(MLIB_Mul_F16as(a, static_cast<frac16_t>(b))); }},
};

TEST(ConversionAdapters, EachStoresExactlyTheLibraryResult) {
    const std::int32_t integers[] = {0, 1, -1, 16384, -32768, 32767, 65536, 0x12345678, INT32_MAX, INT32_MIN};
    const float scales[] = {1.0f, -3.5f, 0.0f, -0.0f, 1e-30f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (const auto& adapter : kAdapters) {
        for (const std::int32_t x : integers) {
            for (const std::int32_t y : integers) {
                for (const float scale : scales) {
                    ASSERT_EQ(adapter.viaAdapter(x, y, scale), adapter.viaLibrary(x, y, scale))
                        << adapter.adapter << " inputs " << value_print::ShowF32(x) << ", " << value_print::ShowF32(y)
                        << ", " << value_print::ShowFlt(scale);
                }
            }
        }
    }
}

}  // namespace
