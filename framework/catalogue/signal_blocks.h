/*
 * Each signal-only descriptor gives an S-function name, its input and output port types, and one
 * step adapter with the order of its arguments. Ports are counted from 1, so in(1) names the first
 * input. The catalogue requires each port to appear exactly once among the step arguments, and it
 * forbids dialog parameters, a state record and an init adapter name for these blocks. A new
 * descriptor must also be added to kSignalBlocks, whose declared size has to grow with it, and its
 * name is then checked against every other block's.
 */
#pragma once
// Descriptors of the signal-only blocks: no dialog parameters, no state, one step adapter.
#include "block_descriptor.h"
#include "simstruct.h"

namespace sfb::catalogue {

// Reads one int32 input and writes one single output, with in(1) placed before out(1) in the
// adapter's argument order.
inline constexpr BlockDescriptor sfb_conv_flta{
    .sfunctionName = "sfb_conv_flta", .generatorVersion = "10.1",
    .inputs = {SS_INT32}, .outputs = {SS_SINGLE},
    .step = {"MLIB_Conv_w_FLTa", {in(1), out(1)}}};

inline constexpr BlockDescriptor sfb_conv_fltl{
    .sfunctionName = "sfb_conv_fltl", .generatorVersion = "10.1",
    .inputs = {SS_INT32}, .outputs = {SS_SINGLE},
    .step = {"MLIB_Conv_w_FLTl", {in(1), out(1)}}};

inline constexpr BlockDescriptor sfb_conv_flts{
    .sfunctionName = "sfb_conv_flts", .generatorVersion = "10.1",
    .inputs = {SS_INT16}, .outputs = {SS_SINGLE},
    .step = {"MLIB_Conv_w_FLTs", {in(1), out(1)}}};

inline constexpr BlockDescriptor sfb_convert_f32s{
    .sfunctionName = "sfb_convert_f32s", .generatorVersion = "9.3",
    .inputs = {SS_INT16}, .outputs = {SS_INT32},
    .step = {"MLIB_Convert_w_F32s", {in(1), out(1)}}};

// Two inputs, int16 then single, reach the adapter in port order ahead of the output.
inline constexpr BlockDescriptor sfb_convertsc_fltsf{
    .sfunctionName = "sfb_convertsc_fltsf", .generatorVersion = "9.3",
    .inputs = {SS_INT16, SS_SINGLE}, .outputs = {SS_SINGLE},
    .step = {"MLIB_ConvertSc_w_FLTsf", {in(1), in(2), out(1)}}};

inline constexpr BlockDescriptor sfb_convsc_fltlf{
    .sfunctionName = "sfb_convsc_fltlf", .generatorVersion = "9.3",
    .inputs = {SS_INT32, SS_SINGLE}, .outputs = {SS_SINGLE},
    .step = {"MLIB_ConvSc_w_FLTlf", {in(1), in(2), out(1)}}};

inline constexpr BlockDescriptor sfb_cos_flta{
    .sfunctionName = "sfb_cos_flta", .generatorVersion = "9.3",
    .inputs = {SS_INT32}, .outputs = {SS_SINGLE},
    .step = {"GFLIB_Cos_w_FLTa", {in(1), out(1)}}};

// The largest signal block, with three single inputs and two int16 outputs, each named exactly
// once in the argument list.
inline constexpr BlockDescriptor sfb_dcripple_f16ff{
    .sfunctionName = "sfb_dcripple_f16ff", .generatorVersion = "9.3",
    .inputs = {SS_SINGLE, SS_SINGLE, SS_SINGLE}, .outputs = {SS_INT16, SS_INT16},
    .step = {"GMCLIB_ElimDcBusRipFOC_w_F16ff", {in(1), in(2), in(3), out(1), out(2)}}};

inline constexpr BlockDescriptor sfb_mul_f16as{
    .sfunctionName = "sfb_mul_f16as", .generatorVersion = "9.3",
    .inputs = {SS_INT32, SS_INT16}, .outputs = {SS_INT16},
    .step = {"MLIB_Mul_w_F16as", {in(1), in(2), out(1)}}};

inline constexpr BlockDescriptor sfb_sin_flta{
    .sfunctionName = "sfb_sin_flta", .generatorVersion = "9.3",
    .inputs = {SS_INT32}, .outputs = {SS_SINGLE},
    .step = {"GFLIB_Sin_w_FLTa", {in(1), out(1)}}};

inline constexpr BlockDescriptor sfb_tan_flta{
    .sfunctionName = "sfb_tan_flta", .generatorVersion = "10.1",
    .inputs = {SS_INT32}, .outputs = {SS_SINGLE},
    .step = {"GFLIB_Tan_w_FLTa", {in(1), out(1)}}};

}  // namespace sfb::catalogue
