#pragma once
// How many cores this process may run on: its affinity mask (as taskset sets it), at least 1.
// Every pool and parallel loop sizes itself from this one count.

namespace qm {

int UsableCores();

}   // namespace qm
