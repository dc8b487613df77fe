#pragma once
// The progress line shown on a terminal while a sheet is made: a bar, pictures done of the
// total, the rate and the time left.
#include <QString>

namespace qm::sheet {

// `columns` is the terminal's width; the line never exceeds it.
QString ProgressLine(int done, int total, double elapsedSeconds, int columns = 80);

// "0:42", "12:05", "1:02:03".
QString FormatDuration(double seconds);

}   // namespace qm::sheet
