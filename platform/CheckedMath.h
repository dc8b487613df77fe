#pragma once
// 32-bit signed arithmetic that raises instead of wrapping: every size and layout
// computation goes through these, so an absurd tile size ends a run with an error
// rather than a wrapped, negative canvas.
#include "platform/Error.h"
#include <cstdint>

namespace qm {

inline int32_t CheckedAdd(int32_t a, int32_t b)
{
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) throw ArithmeticError(QStringLiteral("Integer overflow"));
    return r;
}

inline int32_t CheckedSub(int32_t a, int32_t b)
{
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) throw ArithmeticError(QStringLiteral("Integer overflow"));
    return r;
}

inline int32_t CheckedMul(int32_t a, int32_t b)
{
    int32_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw ArithmeticError(QStringLiteral("Integer overflow"));
    return r;
}

// Integer division truncating toward zero, as the layout formulas are written.
inline int32_t CheckedDiv(int32_t a, int32_t b)
{
    if (b == 0) throw ArithmeticError(QStringLiteral("Division by zero"));
    if (a == INT32_MIN && b == -1) throw ArithmeticError(QStringLiteral("Integer overflow"));
    return a / b;
}

}   // namespace qm
