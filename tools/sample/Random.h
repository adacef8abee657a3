// A small deterministic random source: the same seed gives the same catalogue on every machine
// and library version (the standard distributions are not portable, so none is used).
#pragma once

#include <cstdint>

class Random
{
public:
    explicit Random(uint64_t seed) : mState(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

    // splitmix64
    uint64_t next()
    {
        uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Whole number in [lo, hi].
    int range(int lo, int hi)
    {
        if (hi <= lo) return lo;
        return lo + int(next() % uint64_t(hi - lo + 1));
    }
    // Real number in [lo, hi).
    double real(double lo, double hi)
    {
        return lo + (hi - lo) * double(next() >> 11) / 9007199254740992.0;
    }
    bool chance(double p) { return real(0, 1) < p; }

private:
    uint64_t mState;
};
