// The CSV of a run: a header line, then one row per converged increment
// (and the initial state at time 0).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "host/simulation.hpp"

namespace viscohyper::driver {

// time, step, E11..E23, S11..S23, sigma11..sigma23, P11, stretch, J,
// iterations, residual; for the Abaqus convention then SSE, SCD (per unit
// reference volume) and cutbacks; with temperatures (a case that gives
// them) then temperature; with state variables also sdv1..sdvM, M the
// layout's count (24 for the eleven constants).
std::vector<std::string> csv_columns(bool with_state_variables, Convention convention = Convention::calculix,
                                     bool with_temperature = false, int state_variable_count = STATE_VARIABLE_COUNT);

// Whether the run passed temperatures (ithermal = 1) to the material.
bool has_temperatures(const History& history);

void write_csv(std::ostream& out, const History& history, bool with_state_variables);

}  // namespace viscohyper::driver
