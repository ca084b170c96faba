#pragma once
// Two-component records of the motor-control transforms: a vector in the stationary
// alpha-beta frame, the rotating d-q frame, or a sine-cosine pair of one angle. The first
// element is alpha / d / sin, the second beta / q / cos. They are plain records so that
// they nest unchanged inside the observer records.
#include <cstddef>

#include "mlib/types.h"

struct GMCLIB_2COOR_ALBE_T_F16 {
  frac16_t alpha;
  frac16_t beta;
};

struct GMCLIB_2COOR_ALBE_T_F32 {
  frac32_t alpha;
  frac32_t beta;
};

struct GMCLIB_2COOR_ALBE_T_FLT {
  float alpha;
  float beta;
};

struct GMCLIB_2COOR_DQ_T_FLT {
  float d;
  float q;
};

struct GMCLIB_2COOR_SINCOS_T_F16 {
  frac16_t sin;
  frac16_t cos;
};

struct GMCLIB_2COOR_SINCOS_T_FLT {
  float sin;
  float cos;
};

// The records are laid out as two adjacent elements with no padding.
static_assert(sizeof(GMCLIB_2COOR_ALBE_T_F16) == 4 && offsetof(GMCLIB_2COOR_ALBE_T_F16, beta) == 2);
static_assert(sizeof(GMCLIB_2COOR_ALBE_T_F32) == 8 && offsetof(GMCLIB_2COOR_ALBE_T_F32, beta) == 4);
static_assert(sizeof(GMCLIB_2COOR_ALBE_T_FLT) == 8 && offsetof(GMCLIB_2COOR_ALBE_T_FLT, beta) == 4);
static_assert(sizeof(GMCLIB_2COOR_DQ_T_FLT) == 8 && offsetof(GMCLIB_2COOR_DQ_T_FLT, q) == 4);
static_assert(sizeof(GMCLIB_2COOR_SINCOS_T_F16) == 4 && offsetof(GMCLIB_2COOR_SINCOS_T_F16, cos) == 2);
static_assert(sizeof(GMCLIB_2COOR_SINCOS_T_FLT) == 8 && offsetof(GMCLIB_2COOR_SINCOS_T_FLT, cos) == 4);
