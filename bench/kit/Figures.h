#pragma once
// Figures of repeated runs and the ratio rows the results quote.
#include <vector>

namespace benchkit {

// The middle of the values (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);
// The largest value; 0 for none.
double Worst(const std::vector<double>& values);
// The value at share `p` (0..1) of the sorted values; 0 for none.
double Percentile(std::vector<double> values, double p);
// `ours / peer`, or a negative value when the peer has no figure (failed, not run).
double Ratio(double ours, double peer);
// "LABEL  0.87" (or "n/a" where the peer has no figure), one row of a ratios block.
void PrintRatioRow(const char* label, double ours, double peer);

}   // namespace benchkit
