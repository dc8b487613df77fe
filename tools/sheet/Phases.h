#pragma once
// Where a run's time goes, for the benchmarks (bench/sheet_encode.sh): with QM_SHEET_PHASES set
// in the environment, the end of each phase is said on standard error as
// "quiltmere-sheet phase NAME SECONDS" on the wall clock, so that a script can set it against
// the moment it started the tool. Nothing is said otherwise.
namespace qm::sheet {

void MarkPhase(const char* name);

}   // namespace qm::sheet
