// The one summary every timed bench figure gets: on a shared machine a single
// sample says little, so each figure is the median of several runs, printed
// with the range it came from. Portable: the host and the Windows benches use it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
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

// a - b of each round, where both gave a figure.
inline Spread Difference(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        d.push_back(a[i] != kMissing && b[i] != kMissing ? a[i] - b[i] : kMissing);
    return SpreadOf(d);
}

// a / b of two medians, as printed: "n/a" when b gave nothing to divide by
// (no figure, or none at all of what is counted).
inline std::string Ratio(double a, double b) {
    if (!(b > 0)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

// "  WHAT   median M UNIT (min A, max B; N runs)", with the precision asked for.
inline void PrintSpread(const char* what, const Spread& spread, const char* unit, int decimals = 0) {
    std::printf("  %-36s median %7.*f %s (min %.*f, max %.*f; %d runs)\n", what, decimals, spread.median, unit,
                decimals, spread.min, decimals, spread.max, spread.count);
}

}  // namespace bench
