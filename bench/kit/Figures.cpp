/*
 * Reduces repeated measurements to single figures. Median and Percentile take their vector by
 * value because they sort it, which leaves the caller's order alone.
 */
#include "bench/kit/Figures.h"

#include <algorithm>
#include <cstdio>

namespace benchkit {

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Ten values with p 0.5 give index 5; p 1 gives 10, which the min below brings back to the
    // last one, 9.
    const size_t at = size_t(std::max(0.0, p) * double(values.size()));
    return values[std::min(values.size() - 1, at)];
}

double Ratio(double ours, double peer) { return peer > 0 ? ours / peer : -1; }

void PrintRatioRow(const char* label, double ours, double peer)
{
    const double r = Ratio(ours, peer);
    if (r < 0) std::printf("%-24s n/a\n", label);
    else std::printf("%-24s %.2f\n", label, r);
}

}   // namespace benchkit
