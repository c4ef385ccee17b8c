// The one summary every timed bench figure gets: on a shared machine a single
// sample says little, so each figure is the median of several runs, printed
// with the range it came from. Portable: the host and the Windows benches use it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

// Every timed figure is the median of at least this many runs.
constexpr int kRuns = 7;

// A run that gave no figure (a start that failed); a difference may be negative.
constexpr double kMissing = -1e9;

struct Spread {
    double median = -1, min = -1, max = -1;
    int count = 0;  // runs that gave a figure
};

inline Spread SpreadOf(std::vector<double> values) {
    Spread spread;
    values.erase(std::remove(values.begin(), values.end(), kMissing), values.end());
    if (values.empty()) return spread;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.min = values.front();
    spread.max = values.back();
    spread.count = static_cast<int>(n);
    return spread;
}

// a / b of two medians; 0 when b gave nothing to divide by.
inline double Ratio(double a, double b) {
    return b > 0 ? a / b : 0.0;
}

// "  WHAT   median M UNIT (min A, max B; N runs)", with the precision asked for.
inline void PrintSpread(const char* what, const Spread& spread, const char* unit, int decimals = 0) {
    std::printf("  %-36s median %7.*f %s (min %.*f, max %.*f; %d runs)\n", what, decimals, spread.median, unit,
                decimals, spread.min, decimals, spread.max, spread.count);
}

}  // namespace bench
