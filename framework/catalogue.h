#pragma once
// The block catalogue: the constant descriptor of every block module.
#include <array>

#include "catalogue/signal_blocks.h"

namespace sfb::catalogue {

inline constexpr std::array<const BlockDescriptor*, 11> kSignalBlocks = {
    &sfb_conv_flta, &sfb_conv_fltl,  &sfb_conv_flts,      &sfb_convert_f32s, &sfb_convertsc_fltsf, &sfb_convsc_fltlf,
    &sfb_cos_flta,  &sfb_dcripple_f16ff, &sfb_mul_f16as, &sfb_sin_flta,     &sfb_tan_flta};

}  // namespace sfb::catalogue
