// Early-return helpers for HRESULT code. Each argument is evaluated exactly once.
#pragma once

#include <windows.h>

// The do/while (0) wrapper makes the expansion a single statement, so the macro plus its semicolon
// fits an unbraced if/else. Success codes other than S_OK, such as S_FALSE, also continue and are
// dropped.
#define TVX_RETURN_IF_FAILED(expr)            \
  do {                                        \
    const HRESULT tvx_hr_ = (expr);           \
    if (FAILED(tvx_hr_)) return tvx_hr_;      \
  } while (0)

#define TVX_RETURN_HR_IF(hr, condition)       \
  do {                                        \
    if (condition) return (hr);               \
  } while (0)

#define TVX_RETURN_IF_NULL_ALLOC(ptr)         \
  do {                                        \
    if ((ptr) == nullptr) return E_OUTOFMEMORY; \
  } while (0)
