/*
 * Each state block descriptor pairs an init adapter with a step adapter, and the two share one
 * bus-typed record passed by `state`. Each dialog parameter goes to exactly one of the two
 * adapters, while inputs and outputs may go only to the step adapter. The state part describes the
 * record twice: as leaves in depth-first order with their builtin types, and as the native byte
 * offsets those leaves occupy. The catalogue's compile-time checks require `types` to begin with
 * busType, each type to be listed at its first appearance in that walk, and busChecks to hold the
 * bus entries of `types` in the same order. A bus type validated by one block may not appear in
 * another block's busChecks, so every nested record type named here belongs to a single block.
 */
#pragma once
// Descriptors of the state blocks: dialog parameters with their run-time types, ports, the
// init and step adapters with their argument orders, and the bus-typed state record.
//
// State layout notation: leaf({e0, e1}, type, offset, count) is the leaf at element path
// e0.e1 (counted from 1), whose base type is entry `type` of `types`, at byte `offset` of the
// native record; `.in(k)` names entry k of `types` as the bus type of the nested record that
// element e0 holds. Native offsets follow natural alignment (each field on its own size, a
// nested record on its largest member, the total padded to the largest member).
#include "block_descriptor.h"
#include "simstruct.h"

namespace sfb::catalogue {

// --- observers ---------------------------------------------------------------------------

inline constexpr BlockDescriptor sfb_angletrack_a32ff{
    .sfunctionName = "sfb_angletrack_a32ff", .generatorVersion = "9.3",
    .params = {"int32", "single", "single", "single", "int32"},
    .inputs = {SS_SINGLE, SS_SINGLE}, .outputs = {SS_INT32, SS_SINGLE, SS_SINGLE, SS_SINGLE},
    .init = {"AMCLIB_AngleTrackObsrvInit_w_A32", {p(1), state, p(2), p(3), p(4)}},
    .step = {"AMCLIB_AngleTrackObsrv_w_A32ff", {in(1), in(2), state, out(1), out(2), out(3), out(4), p(5)}},
    .state = {.busType = "AMCLIB_ANGLE_TRACK_OBSRV_T_FLT",
              .types = {"AMCLIB_ANGLE_TRACK_OBSRV_T_FLT", "single", "int32"},
              .busChecks = {{"AMCLIB_ANGLE_TRACK_OBSRV_T_FLT", {0xB050F628, 0xC7030F81, 0x2BE8F0DC, 0x18448C03}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 2, 4), leaf({3}, 2, 8), leaf({4}, 1, 12), leaf({5}, 1, 16),
                         leaf({6}, 1, 20), leaf({7}, 1, 24), leaf({8}, 1, 28)},
              .nativeSize = 32}};

// Elements 1 and 2 are nested records of entry 1 and element 3 is one of entry 3, all holding
// int32 leaves, while element 8 holds two int16 leaves of entry 4's record. In walk order `types`
// therefore reads: bus, entry 1, int32, entry 3, entry 4, int16. busChecks has four entries, for
// bus entries 0, 1, 3 and 4. The int16 leaves at 48 and 50 end at 52, already a multiple of the
// largest size 4, so nativeSize 52 needs no padding.
inline constexpr BlockDescriptor sfb_bemf_ab_f16{
    .sfunctionName = "sfb_bemf_ab_f16", .generatorVersion = "9.3",
    .params = {"int32", "int32", "int32", "int32", "int32", "int32"},
    .inputs = {SS_INT16, SS_INT16, SS_INT16, SS_INT16, SS_INT16},
    .outputs = {SS_INT16, SS_INT16, SS_INT32, SS_INT32, SS_INT32, SS_INT32},
    .init = {"AMCLIB_PMSMBemfObsrvABInit_w_F16", {state, p(1), p(2), p(3), p(4), p(5), p(6)}},
    .step = {"AMCLIB_PMSMBemfObsrvAB_w_F16",
             {in(1), in(2), in(3), in(4), in(5), state, out(1), out(2), out(3), out(4), out(5), out(6)}},
    .state = {.busType = "AMCLIB_BEMF_OBSRV_AB_T_A32",
              .types = {"AMCLIB_BEMF_OBSRV_AB_T_A32", "GMCLIB_2COOR_ALBE_T_F32", "int32",
                        "struct_QePXJzP61YtEOXsLIyO6QC", "GMCLIB_2COOR_SINCOS_T_F16", "int16"},
              .busChecks = {{"AMCLIB_BEMF_OBSRV_AB_T_A32", {0x16A4CFEF, 0x434041FC, 0x65374CB1, 0x9B8ABE58}},
                            {"GMCLIB_2COOR_ALBE_T_F32", {0xF48BC4EE, 0x1476E972, 0x8F0C12B4, 0x7916F386}},
                            {"struct_QePXJzP61YtEOXsLIyO6QC", {0x299D03E5, 0xF6723695, 0xC230494E, 0x2C5DF184}},
                            {"GMCLIB_2COOR_SINCOS_T_F16", {0x71513661, 0x8C4EEB62, 0x50D5BCBE, 0x78A0F43B}}},
              .leaves = {leaf({1, 1}, 2, 0).in(1), leaf({1, 2}, 2, 4).in(1),       // bemfEst
                         leaf({2, 1}, 2, 8).in(1), leaf({2, 2}, 2, 12).in(1),      // currentEst
                         leaf({3, 1}, 2, 16).in(3), leaf({3, 2}, 2, 20).in(3),     // ctrl
                         leaf({3, 3}, 2, 24).in(3), leaf({3, 4}, 2, 28).in(3),
                         leaf({4}, 2, 32), leaf({5}, 2, 36), leaf({6}, 2, 40), leaf({7}, 2, 44),
                         leaf({8, 1}, 5, 48).in(4), leaf({8, 2}, 5, 50).in(4)},    // sinCosEst
              .nativeSize = 52}};

// This has the same shape as the 16-bit variant, but every leaf is single, so element 8's two
// leaves take 4 bytes each, at 48 and 52, ending at nativeSize 56. The nested bus types have names
// distinct from the 16-bit ones. Reusing any of them would fail: busChecksFollowTypes demands
// every bus entry here, and busTypesBelongToOneBlock forbids one listed in two blocks.
inline constexpr BlockDescriptor sfb_bemf_ab_flt{
    .sfunctionName = "sfb_bemf_ab_flt", .generatorVersion = "9.3",
    .params = {"single", "single", "single", "single", "single", "single"},
    .inputs = {SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_SINGLE},
    .outputs = {SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_SINGLE},
    .init = {"AMCLIB_PMSMBemfObsrvABInit_w_FLT", {state, p(1), p(2), p(3), p(4), p(5), p(6)}},
    .step = {"AMCLIB_PMSMBemfObsrvAB_w_FLT",
             {in(1), in(2), in(3), in(4), in(5), state, out(1), out(2), out(3), out(4), out(5), out(6)}},
    .state = {.busType = "AMCLIB_BEMF_OBSRV_AB_T_FLT",
              .types = {"AMCLIB_BEMF_OBSRV_AB_T_FLT", "GMCLIB_2COOR_ALBE_T_FLT", "single",
                        "struct_9XqwUtWZ9FOq4fRMGvEviE", "GMCLIB_2COOR_SINCOS_T_FLT"},
              .busChecks = {{"AMCLIB_BEMF_OBSRV_AB_T_FLT", {0x3AF06589, 0x6927CE10, 0xD01DB724, 0x27EE13D1}},
                            {"GMCLIB_2COOR_ALBE_T_FLT", {0x41B1A11F, 0x82251E54, 0x4EE1AC70, 0x845E1E37}},
                            {"struct_9XqwUtWZ9FOq4fRMGvEviE", {0x226F8CB5, 0xAF1B6649, 0xD22AB6C2, 0x8BA1463C}},
                            {"GMCLIB_2COOR_SINCOS_T_FLT", {0xC06E53FA, 0xA1E10DFE, 0xFE5CC249, 0xE42481EB}}},
              .leaves = {leaf({1, 1}, 2, 0).in(1), leaf({1, 2}, 2, 4).in(1),       // bemfEst
                         leaf({2, 1}, 2, 8).in(1), leaf({2, 2}, 2, 12).in(1),      // currentEst
                         leaf({3, 1}, 2, 16).in(3), leaf({3, 2}, 2, 20).in(3),     // ctrl
                         leaf({3, 3}, 2, 24).in(3), leaf({3, 4}, 2, 28).in(3),
                         leaf({4}, 2, 32), leaf({5}, 2, 36), leaf({6}, 2, 40), leaf({7}, 2, 44),
                         leaf({8, 1}, 2, 48).in(4), leaf({8, 2}, 2, 52).in(4)},    // sinCosEst
              .nativeSize = 56}};

// Element 8 is a lone int32 leaf rather than a record, so `types` ends with int32 as entry 4, and
// busChecks lists only the three bus entries 0, 1 and 3. The step adapter writes seven outputs,
// the first int32, each appearing once in its argument list. Offsets advance by 4 up to the int32
// at 48, which ends at nativeSize 52.
inline constexpr BlockDescriptor sfb_bemf_dq_a32fff{
    .sfunctionName = "sfb_bemf_dq_a32fff", .generatorVersion = "9.3",
    .params = {"single", "single", "single", "single", "single", "single"},
    .inputs = {SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_SINGLE},
    .outputs = {SS_INT32, SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_SINGLE},
    .init = {"AMCLIB_PMSMBemfObsrvDQInit_w_A32fff", {state, p(1), p(2), p(3), p(4), p(5), p(6)}},
    .step = {"AMCLIB_PMSMBemfObsrvDQ_w_A32fff",
             {in(1), in(2), in(3), in(4), in(5), state, out(1), out(2), out(3), out(4), out(5), out(6), out(7)}},
    .state = {.busType = "AMCLIB_BEMF_OBSRV_DQ_T_FLT",
              .types = {"AMCLIB_BEMF_OBSRV_DQ_T_FLT", "GMCLIB_2COOR_DQ_T_FLT", "single",
                        "struct_6xAM6RUWQsQBsfGaOAGGhD", "int32"},
              .busChecks = {{"AMCLIB_BEMF_OBSRV_DQ_T_FLT", {0x528E9F08, 0xB1F3E241, 0xAF4058AB, 0xB07B2C85}},
                            {"GMCLIB_2COOR_DQ_T_FLT", {0x3CF62925, 0x95B82891, 0xDBB1AC53, 0xD2D64986}},
                            {"struct_6xAM6RUWQsQBsfGaOAGGhD", {0x67B4262F, 0x1E06F0A0, 0x189EF3C4, 0x5BD53790}}},
              .leaves = {leaf({1, 1}, 2, 0).in(1), leaf({1, 2}, 2, 4).in(1),       // bemfEst
                         leaf({2, 1}, 2, 8).in(1), leaf({2, 2}, 2, 12).in(1),      // currentEst
                         leaf({3, 1}, 2, 16).in(3), leaf({3, 2}, 2, 20).in(3),     // ctrl
                         leaf({3, 3}, 2, 24).in(3), leaf({3, 4}, 2, 28).in(3),
                         leaf({4}, 2, 32), leaf({5}, 2, 36), leaf({6}, 2, 40), leaf({7}, 2, 44),
                         leaf({8}, 4, 48)},                                         // angleError
              .nativeSize = 52}};

// The int32 leaf comes first here, so `types` lists int32 before single. In sfb_angletrack_a32ff a
// single leaf leads and the order is reversed. Swapping the two entries would fail
// typesFollowFirstAppearance. Init takes the record before parameters 1 to 4, and int32 parameter
// 5 follows the three outputs in each step call. Six 4-byte leaves fill 0 to 24, matching
// nativeSize.
inline constexpr BlockDescriptor sfb_track_a32af{
    .sfunctionName = "sfb_track_a32af", .generatorVersion = "9.3",
    .params = {"int32", "single", "single", "single", "int32"},
    .inputs = {SS_INT32}, .outputs = {SS_INT32, SS_SINGLE, SS_SINGLE},
    .init = {"AMCLIB_TrackObsrvInit_w_A32af", {state, p(1), p(2), p(3), p(4)}},
    .step = {"AMCLIB_TrackObsrv_w_A32af", {in(1), state, out(1), out(2), out(3), p(5)}},
    .state = {.busType = "AMCLIB_TRACK_OBSRV_T_FLT",
              .types = {"AMCLIB_TRACK_OBSRV_T_FLT", "int32", "single"},
              .busChecks = {{"AMCLIB_TRACK_OBSRV_T_FLT", {0x88EC42EE, 0x2A9FC20E, 0x83D27CFB, 0x3AC33E81}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 2, 4), leaf({3}, 2, 8), leaf({4}, 2, 12), leaf({5}, 2, 16),
                         leaf({6}, 2, 20)},
              .nativeSize = 24}};

// --- controllers: p1 is the init value, p2 onwards go to the step adapter at every step ----

inline constexpr BlockDescriptor sfb_beta_ip_f16{
    .sfunctionName = "sfb_beta_ip_f16", .generatorVersion = "9.3",
    .params = {"int16", "int32", "int32", "int16", "int16", "int16"},
    .inputs = {SS_INT16, SS_INT16, SS_BOOLEAN}, .outputs = {SS_INT16, SS_BOOLEAN},
    .init = {"GFLIB_CtrlBetaIPpAWInit_w_F16", {p(1), state}},
    .step = {"GFLIB_CtrlBetaIPpAW_w_F16", {in(1), in(2), in(3), state, p(2), p(3), p(4), p(5), p(6), out(1), out(2)}},
    .state = {.busType = "GFLIB_CTRL_BETA_IP_P_AW_T_A32",
              .types = {"GFLIB_CTRL_BETA_IP_P_AW_T_A32", "int32", "int16", "uint16"},
              .busChecks = {{"GFLIB_CTRL_BETA_IP_P_AW_T_A32", {0xCAD94659, 0x9D683884, 0x86D15BFD, 0x79BE9069}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 2, 12), leaf({5}, 2, 14),
                         leaf({6}, 2, 16), leaf({7}, 2, 18), leaf({8}, 3, 20)},
              .nativeSize = 24}};

// In the step call, inputs 1 to 4 come first, then the record, then parameters 2 to 7, then both
// outputs. Four int32 leaves at 0 to 12, five int16 at 16 to 24 and a uint16 at 26 end at 28, a
// multiple of the largest size 4, so nativeSize carries no tail padding. Each offset must divide
// by its leaf's size; for example, 26 % 2 = 0.
inline constexpr BlockDescriptor sfb_beta_ipd_f16{
    .sfunctionName = "sfb_beta_ipd_f16", .generatorVersion = "9.3",
    .params = {"int16", "int32", "int32", "int32", "int16", "int16", "int16"},
    .inputs = {SS_INT16, SS_INT16, SS_INT16, SS_BOOLEAN}, .outputs = {SS_INT16, SS_BOOLEAN},
    .init = {"GFLIB_CtrlBetaIPDpAWInit_w_F16", {p(1), state}},
    .step = {"GFLIB_CtrlBetaIPDpAW_w_F16",
             {in(1), in(2), in(3), in(4), state, p(2), p(3), p(4), p(5), p(6), p(7), out(1), out(2)}},
    .state = {.busType = "GFLIB_CTRL_BETA_IPD_P_AW_T_A32",
              .types = {"GFLIB_CTRL_BETA_IPD_P_AW_T_A32", "int32", "int16", "uint16"},
              .busChecks = {{"GFLIB_CTRL_BETA_IPD_P_AW_T_A32", {0xA5A36A3C, 0x0B35DE2F, 0xAC9649DB, 0x7436DE11}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 1, 12), leaf({5}, 2, 16),
                         leaf({6}, 2, 18), leaf({7}, 2, 20), leaf({8}, 2, 22), leaf({9}, 2, 24), leaf({10}, 3, 26)},
              .nativeSize = 28}};

// With every numeric leaf single there is no int16 entry, so `types` has three entries and the
// uint16 leaf names entry 2. Nine singles fill 0 to 36, and the uint16 at 36 ends at 38.
// nativeSizeIsNatural then needs a size of at least 38, a multiple of 4 and below 42, which only
// 40 satisfies.
inline constexpr BlockDescriptor sfb_beta_ipd_flt{
    .sfunctionName = "sfb_beta_ipd_flt", .generatorVersion = "9.3",
    .params = {"single", "single", "single", "single", "single", "single", "single"},
    .inputs = {SS_SINGLE, SS_SINGLE, SS_SINGLE, SS_BOOLEAN}, .outputs = {SS_SINGLE, SS_BOOLEAN},
    .init = {"GFLIB_CtrlBetaIPDpAWInit_w_FLT", {p(1), state}},
    .step = {"GFLIB_CtrlBetaIPDpAW_w_FLT",
             {in(1), in(2), in(3), in(4), state, p(2), p(3), p(4), p(5), p(6), p(7), out(1), out(2)}},
    .state = {.busType = "GFLIB_CTRL_BETA_IPD_P_AW_T_FLT",
              .types = {"GFLIB_CTRL_BETA_IPD_P_AW_T_FLT", "single", "uint16"},
              .busChecks = {{"GFLIB_CTRL_BETA_IPD_P_AW_T_FLT", {0xF42C1950, 0x0E4ACCD1, 0x5082E7E7, 0x809B30F5}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 1, 12), leaf({5}, 1, 16),
                         leaf({6}, 1, 20), leaf({7}, 1, 24), leaf({8}, 1, 28), leaf({9}, 1, 32), leaf({10}, 2, 36)},
              .nativeSize = 40}};

// Three int32 leaves at 0, 4 and 8, three int16 at 12, 14 and 16, and the uint16 at 18 end exactly
// at 20, so nativeSize 20 has no padding. The step call passes the int16 and boolean inputs, then
// the record, then parameters 2 to 5, then the int16 and boolean outputs.
inline constexpr BlockDescriptor sfb_pi_aw_f16{
    .sfunctionName = "sfb_pi_aw_f16", .generatorVersion = "9.3",
    .params = {"int16", "int32", "int32", "int16", "int16"},
    .inputs = {SS_INT16, SS_BOOLEAN}, .outputs = {SS_INT16, SS_BOOLEAN},
    .init = {"GFLIB_CtrlPIpAWInit_w_F16", {p(1), state}},
    .step = {"GFLIB_CtrlPIpAW_w_F16", {in(1), in(2), state, p(2), p(3), p(4), p(5), out(1), out(2)}},
    .state = {.busType = "GFLIB_CTRL_PI_P_AW_T_A32",
              .types = {"GFLIB_CTRL_PI_P_AW_T_A32", "int32", "int16", "uint16"},
              .busChecks = {{"GFLIB_CTRL_PI_P_AW_T_A32", {0x698AF1CF, 0x08A364A6, 0x1B51350A, 0x7875866F}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 2, 12), leaf({5}, 2, 14),
                         leaf({6}, 2, 16), leaf({7}, 3, 18)},
              .nativeSize = 20}};

// Six singles occupy 0 to 24 and the uint16 at 24 ends at 26. nativeSize rounds this up to 28, the
// next multiple of the largest leaf size 4. Every parameter type must name a builtin, because
// everyPortAndParameterIsUsedOnce rejects a parameter whose type size is 0.
inline constexpr BlockDescriptor sfb_pi_aw_flt{
    .sfunctionName = "sfb_pi_aw_flt", .generatorVersion = "9.3",
    .params = {"single", "single", "single", "single", "single"},
    .inputs = {SS_SINGLE, SS_BOOLEAN}, .outputs = {SS_SINGLE, SS_BOOLEAN},
    .init = {"GFLIB_CtrlPIpAWInit_w_FLT", {p(1), state}},
    .step = {"GFLIB_CtrlPIpAW_w_FLT", {in(1), in(2), state, p(2), p(3), p(4), p(5), out(1), out(2)}},
    .state = {.busType = "GFLIB_CTRL_PI_P_AW_T_FLT",
              .types = {"GFLIB_CTRL_PI_P_AW_T_FLT", "single", "uint16"},
              .busChecks = {{"GFLIB_CTRL_PI_P_AW_T_FLT", {0x9B427F14, 0xDF6BE3B2, 0x371FA6A5, 0x4EC3264E}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 1, 12), leaf({5}, 1, 16),
                         leaf({6}, 1, 20), leaf({7}, 2, 24)},
              .nativeSize = 28}};

// Compared with sfb_pi_aw_f16, this block has one more int16 input, one more int32 parameter and
// one more int32 and int16 leaf. The layout is four int32 at 0 to 12, four int16 at 16 to 22 and a
// uint16 at 24. That ends at 26 and is padded to nativeSize 28.
inline constexpr BlockDescriptor sfb_pid_aw_f16{
    .sfunctionName = "sfb_pid_aw_f16", .generatorVersion = "9.3",
    .params = {"int16", "int32", "int32", "int32", "int16", "int16"},
    .inputs = {SS_INT16, SS_INT16, SS_BOOLEAN}, .outputs = {SS_INT16, SS_BOOLEAN},
    .init = {"GFLIB_CtrlPIDpAWInit_w_F16", {p(1), state}},
    .step = {"GFLIB_CtrlPIDpAW_w_F16", {in(1), in(2), in(3), state, p(2), p(3), p(4), p(5), p(6), out(1), out(2)}},
    .state = {.busType = "GFLIB_CTRL_PID_P_AW_T_A32",
              .types = {"GFLIB_CTRL_PID_P_AW_T_A32", "int32", "int16", "uint16"},
              .busChecks = {{"GFLIB_CTRL_PID_P_AW_T_A32", {0x7506499A, 0x24729998, 0xE0E2F58C, 0xDE957C5D}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 1, 12), leaf({5}, 2, 16),
                         leaf({6}, 2, 18), leaf({7}, 2, 20), leaf({8}, 2, 22), leaf({9}, 3, 24)},
              .nativeSize = 28}};

// --- ramps ---------------------------------------------------------------------------------

inline constexpr BlockDescriptor sfb_dramp_f16{
    .sfunctionName = "sfb_dramp_f16", .generatorVersion = "9.3",
    .params = {"int16", "int16", "int16", "int16", "int16"},
    .inputs = {SS_INT16, SS_INT16, SS_BOOLEAN}, .outputs = {SS_INT16},
    .init = {"GFLIB_DRampInit_w_F16", {p(1), state, p(2), p(3), p(4), p(5)}},
    .step = {"GFLIB_DRamp_w_F16", {in(1), in(2), in(3), state, out(1)}},
    .state = {.busType = "GFLIB_DRAMP_T_F16",
              .types = {"GFLIB_DRAMP_T_F16", "int16", "uint16"},
              .busChecks = {{"GFLIB_DRAMP_T_F16", {0xD778BB66, 0xF64C4F72, 0x35736796, 0x9F65B3A4}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 2), leaf({3}, 1, 4), leaf({4}, 1, 6), leaf({5}, 1, 8),
                         leaf({6}, 2, 10)},
              .nativeSize = 12}};

// Init takes parameter 1, the record, then parameters 2 to 5, so every parameter is used at init
// and the step call carries only ports and the record. Five singles at 0 to 16 and a uint16 at 20
// end at 22, padded to 24. The 16-bit variant's 2-byte leaves end at 12 with nothing to pad.
inline constexpr BlockDescriptor sfb_dramp_flt{
    .sfunctionName = "sfb_dramp_flt", .generatorVersion = "9.3",
    .params = {"single", "single", "single", "single", "single"},
    .inputs = {SS_SINGLE, SS_SINGLE, SS_BOOLEAN}, .outputs = {SS_SINGLE},
    .init = {"GFLIB_DRampInit_w_FLT", {p(1), state, p(2), p(3), p(4), p(5)}},
    .step = {"GFLIB_DRamp_w_FLT", {in(1), in(2), in(3), state, out(1)}},
    .state = {.busType = "GFLIB_DRAMP_T_FLT",
              .types = {"GFLIB_DRAMP_T_FLT", "single", "uint16"},
              .busChecks = {{"GFLIB_DRAMP_T_FLT", {0x03D815B1, 0x6C2F1484, 0x46E8A690, 0xC61238F8}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 1, 12), leaf({5}, 1, 16),
                         leaf({6}, 2, 20)},
              .nativeSize = 24}};

// The flexible ramps hand their last parameter to the step adapter.
inline constexpr BlockDescriptor sfb_flexramp_f16{
    .sfunctionName = "sfb_flexramp_f16", .generatorVersion = "10.1",
    .params = {"int16", "int32", "int16", "int32", "int32", "int32"},
    .inputs = {}, .outputs = {SS_INT16},
    .init = {"GFLIB_FlexRampInit_w_F16", {p(1), p(2), p(3), state, p(4), p(5)}},
    .step = {"GFLIB_FlexRamp_w_F16", {state, out(1), p(6)}},
    .state = {.busType = "GFLIB_FLEXRAMP_T_F32",
              .types = {"GFLIB_FLEXRAMP_T_F32", "int32", "uint16"},
              .busChecks = {{"GFLIB_FLEXRAMP_T_F32", {0xE4EE7184, 0xFB19C024, 0x3EF9CF8D, 0x1ACDC5B4}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 1, 12), leaf({5}, 1, 16),
                         leaf({6}, 2, 20)},
              .nativeSize = 24}};

// With no input ports, the step adapter receives only the record, the output and parameter 6,
// which stays int32 while parameters 1 to 5 are single. Init takes parameters 1 to 3 ahead of the
// record and parameters 4 and 5 after it. Five singles and a uint16 at 20 end at 22, padded to
// nativeSize 24.
inline constexpr BlockDescriptor sfb_flexramp_flt{
    .sfunctionName = "sfb_flexramp_flt", .generatorVersion = "9.3",
    .params = {"single", "single", "single", "single", "single", "int32"},
    .inputs = {}, .outputs = {SS_SINGLE},
    .init = {"GFLIB_FlexRampInit_w_FLT", {p(1), p(2), p(3), state, p(4), p(5)}},
    .step = {"GFLIB_FlexRamp_w_FLT", {state, out(1), p(6)}},
    .state = {.busType = "GFLIB_FLEXRAMP_T_FLT",
              .types = {"GFLIB_FLEXRAMP_T_FLT", "single", "uint16"},
              .busChecks = {{"GFLIB_FLEXRAMP_T_FLT", {0x23014493, 0x322455A5, 0x56B8D993, 0x3BC656D9}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 1, 12), leaf({5}, 1, 16),
                         leaf({6}, 2, 20)},
              .nativeSize = 24}};

// Init receives parameters 1 to 3, the record, then parameters 4 to 7; parameter 8 follows the
// output in the step call. Three inputs feed the step, an int16 followed by two booleans. Seven
// int32 leaves at 0 to 24 and a uint16 at 28 end at 30, padded to nativeSize 32.
inline constexpr BlockDescriptor sfb_dflexramp_f16{
    .sfunctionName = "sfb_dflexramp_f16", .generatorVersion = "9.3",
    .params = {"int16", "int32", "int16", "int32", "int32", "int32", "int32", "int32"},
    .inputs = {SS_INT16, SS_BOOLEAN, SS_BOOLEAN}, .outputs = {SS_INT16},
    .init = {"GFLIB_DFlexInit_w_F16", {p(1), p(2), p(3), state, p(4), p(5), p(6), p(7)}},
    .step = {"GFLIB_DFlexRamp_w_F16", {in(1), in(2), in(3), state, out(1), p(8)}},
    .state = {.busType = "GFLIB_DFLEXRAMP_T_F32",
              .types = {"GFLIB_DFLEXRAMP_T_F32", "int32", "uint16"},
              .busChecks = {{"GFLIB_DFLEXRAMP_T_F32", {0x1EE01BB7, 0xD19A56F8, 0x7E780B9C, 0x886DC249}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 1, 12), leaf({5}, 1, 16),
                         leaf({6}, 1, 20), leaf({7}, 1, 24), leaf({8}, 2, 28)},
              .nativeSize = 32}};

// The argument orders match sfb_dflexramp_f16, with single leaves in place of int32. Both are 4
// bytes, so the offsets and nativeSize 32 are unchanged. Parameter 8 stays int32 while parameters
// 1 to 7 are single.
inline constexpr BlockDescriptor sfb_dflexramp_flt{
    .sfunctionName = "sfb_dflexramp_flt", .generatorVersion = "9.3",
    .params = {"single", "single", "single", "single", "single", "single", "single", "int32"},
    .inputs = {SS_SINGLE, SS_BOOLEAN, SS_BOOLEAN}, .outputs = {SS_SINGLE},
    .init = {"GFLIB_DFlexInit_w_FLT", {p(1), p(2), p(3), state, p(4), p(5), p(6), p(7)}},
    .step = {"GFLIB_DFlexRamp_w_FLT", {in(1), in(2), in(3), state, out(1), p(8)}},
    .state = {.busType = "GFLIB_DFLEXRAMP_T_FLT",
              .types = {"GFLIB_DFLEXRAMP_T_FLT", "single", "uint16"},
              .busChecks = {{"GFLIB_DFLEXRAMP_T_FLT", {0x995DD4EB, 0x64917513, 0x6BAC7D11, 0x2982F5BE}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 1, 12), leaf({5}, 1, 16),
                         leaf({6}, 1, 20), leaf({7}, 1, 24), leaf({8}, 2, 28)},
              .nativeSize = 32}};

// Init takes parameters 1 to 3, the record, then parameters 4 to 6; int32 parameter 7 goes to each
// step. Ten singles fill 0 to 40, and two uint16 leaves at 40 and 42 end at 44, already a multiple
// of 4, so no padding is needed. Both uint16 leaves name entry 2, since `types` lists each type
// only once.
inline constexpr BlockDescriptor sfb_flexsramp_flt{
    .sfunctionName = "sfb_flexsramp_flt", .generatorVersion = "9.3",
    .params = {"single", "single", "single", "single", "single", "single", "int32"},
    .inputs = {}, .outputs = {SS_SINGLE},
    .init = {"GFLIB_FlexSRampInit_w_FLT", {p(1), p(2), p(3), state, p(4), p(5), p(6)}},
    .step = {"GFLIB_FlexSRamp_w_FLT", {state, out(1), p(7)}},
    .state = {.busType = "GFLIB_FLEXSRAMP_T_FLT",
              .types = {"GFLIB_FLEXSRAMP_T_FLT", "single", "uint16"},
              .busChecks = {{"GFLIB_FLEXSRAMP_T_FLT", {0x7DD950B1, 0x94691A75, 0xD09F704F, 0x57969077}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 1, 4), leaf({3}, 1, 8), leaf({4}, 1, 12), leaf({5}, 1, 16),
                         leaf({6}, 1, 20), leaf({7}, 1, 24), leaf({8}, 1, 28), leaf({9}, 1, 32), leaf({10}, 1, 36),
                         leaf({11}, 2, 40), leaf({12}, 2, 42)},
              .nativeSize = 44}};

// --- third-order IIR filters: a coefficient sub-record and two history arrays --------------

inline constexpr BlockDescriptor sfb_iir3_f16{
    .sfunctionName = "sfb_iir3_f16", .generatorVersion = "9.3",
    .params = {"int32", "int32", "int32", "int32", "int32", "int32", "int32"},
    .inputs = {SS_INT16}, .outputs = {SS_INT16, SS_INT16, SS_INT32},
    .init = {"GDFLIB_FilterIIR3Init_w_F16", {state, p(1), p(2), p(3), p(4), p(5), p(6), p(7)}},
    .step = {"GDFLIB_FilterIIR3_w_F16", {in(1), state, out(1), out(2), out(3)}},
    .state = {.busType = "GDFLIB_FILTER_IIR3_T_F32",
              .types = {"GDFLIB_FILTER_IIR3_T_F32", "GDFLIB_FILTER_IIR3_COEFF_T_F32", "int32", "int16"},
              .busChecks = {{"GDFLIB_FILTER_IIR3_T_F32", {0xB5420A70, 0x08D0189D, 0xBAE3C403, 0xC30AD2AE}},
                            {"GDFLIB_FILTER_IIR3_COEFF_T_F32", {0x70AFCF56, 0x7DFFBD60, 0x6D859F2C, 0xC5DFEAB6}}},
              .leaves = {leaf({1, 1}, 2, 0).in(1), leaf({1, 2}, 2, 4).in(1), leaf({1, 3}, 2, 8).in(1),   // coeffs
                         leaf({1, 4}, 2, 12).in(1), leaf({1, 5}, 2, 16).in(1), leaf({1, 6}, 2, 20).in(1),
                         leaf({1, 7}, 2, 24).in(1),
                         leaf({2}, 2, 28, 3),   // outHistory
                         leaf({3}, 3, 40, 3)},  // inHistory
              .nativeSize = 48}};

// Element 1 is a record of entry 1 with seven single leaves at 0 to 24, and elements 2 and 3 are
// arrays of three singles. outHistory starts at 28 and spans 3 × 4 = 12 bytes to 40, and inHistory
// spans 40 to 52, so nativeSize is 52. In the 16-bit variant, inHistory is int16 and ends at 46,
// padded to 48. Depth-1 leaves carry no .in(), because typesAreConsistent requires busTypeIndex 0
// below their depth.
inline constexpr BlockDescriptor sfb_iir3_flt{
    .sfunctionName = "sfb_iir3_flt", .generatorVersion = "9.3",
    .params = {"single", "single", "single", "single", "single", "single", "single"},
    .inputs = {SS_SINGLE}, .outputs = {SS_SINGLE, SS_SINGLE, SS_SINGLE},
    .init = {"GDFLIB_FilterIIR3Init_w_FLT", {state, p(1), p(2), p(3), p(4), p(5), p(6), p(7)}},
    .step = {"GDFLIB_FilterIIR3_w_FLT", {in(1), state, out(1), out(2), out(3)}},
    .state = {.busType = "GDFLIB_FILTER_IIR3_T_FLT",
              .types = {"GDFLIB_FILTER_IIR3_T_FLT", "GDFLIB_FILTER_IIR3_COEFF_T_FLT", "single"},
              .busChecks = {{"GDFLIB_FILTER_IIR3_T_FLT", {0x851FBA73, 0x0EE51211, 0x492A3DD9, 0x799169CC}},
                            {"GDFLIB_FILTER_IIR3_COEFF_T_FLT", {0xBBD876D0, 0x44E3873E, 0x9B788234, 0xEB53E5AA}}},
              .leaves = {leaf({1, 1}, 2, 0).in(1), leaf({1, 2}, 2, 4).in(1), leaf({1, 3}, 2, 8).in(1),   // coeffs
                         leaf({1, 4}, 2, 12).in(1), leaf({1, 5}, 2, 16).in(1), leaf({1, 6}, 2, 20).in(1),
                         leaf({1, 7}, 2, 24).in(1),
                         leaf({2}, 2, 28, 3),   // outHistory
                         leaf({3}, 2, 40, 3)},  // inHistory
              .nativeSize = 52}};

}  // namespace sfb::catalogue
