// The conversions of floating-point values from files and scripts to int.
// A plain cast of a value outside the int range (or of NaN) is undefined;
// every such value goes through here instead, and the caller logs what it
// refused.
#pragma once

class FloatToIntUtil {
public:
    // Truncation toward zero, defined for every value: NaN gives 0, values
    // beyond the int range the nearer end of it.
    static int truncSaturated(double value);

    // Truncation toward zero when the truncated value lies in [low, high]:
    // true with out set; false for NaN and anything outside, out untouched.
    static bool truncInRange(double value, int low, int high, int& out);
};
