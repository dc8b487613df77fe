#pragma once
// Peers' commands run from a benchmark, timed in the same run as ours.
#include <QString>

namespace benchkit {

// `s` in single quotes for a shell command line.
QString ShellQuote(const QString& s);
// Wall seconds of `command` run by bash (its output dropped, its errors shown), or a
// negative value when it failed; `cpu` receives the CPU seconds of it and its children.
double TimeShell(const QString& command, double* cpu = nullptr);

}   // namespace benchkit
