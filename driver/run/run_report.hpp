// The facts of a run, gathered once from the case and its history: the
// summary prints them and --json writes them, so the two always agree.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cases/case.hpp"
#include "host/simulation.hpp"
#include "report/case_facts.hpp"
#include "report/cycles.hpp"
#include "report/response.hpp"

namespace viscohyper::driver {

// One instant of the case's response: its stress measure against its
// deformation measure (response_axes).
struct ResponsePoint {
  double time = 0.0;
  double stress = 0.0;
  double deformation = 0.0;
};

// umat_ calls per converged increment.
struct NewtonCounts {
  std::size_t increments = 0;
  long calls = 0;
  int fewest = 0, most = 0;
  double mean() const { return increments ? double(calls) / double(increments) : 0.0; }
};

// A step that keeps its controlled quantities fixed.
struct HoldFacts {
  bool holds_stress = false;  // creep under a held stress, rather than relaxation at a held deformation
  ResponsePoint start, end;
  // Relaxation: (start − end)/start of the stress, when it started non-zero.
  std::optional<double> relaxed_fraction;
  // Creep: the change of the deformation measure while the stress is held;
  // a recovery when the held stress is zero.
  double creep = 0.0;
  bool recovery = false;
};

struct StepFacts {
  Step step;           // as the case declares it
  int number = 0;
  std::string target;  // "λ = 1.5"
  bool hold = false;
  double start_time = 0.0, end_time = 0.0;
  int increments = 0;  // converged, those of the cut-backs included
  int cutbacks = 0;    // each halving adds one increment
  NewtonCounts newton;
  ResponsePoint peak, end;  // peak by magnitude, the first sample that reaches it
  std::optional<HoldFacts> hold_facts;
};

// A run whose increments began with a solver's linear predictor call, set
// against the same case run without it.
struct PredictorFacts {
  LinearPredictor when = LinearPredictor::step_start;
  int increments = 0;                   // converged increments that began with the call
  std::optional<NewtonCounts> without;  // the run without it, unless it stopped
  int without_cutbacks = 0;
  std::string without_stopped;  // why the run without it stopped
};

struct HardestIncrement {
  int step = 0;
  double time = 0.0;
  std::vector<double> residuals;  // max |r| after each umat_ call
};

// An Abaqus-convention run's energy balance per unit reference volume: the
// work ∫ S:dE of the driver's own history (trapezoidal rule) against what
// the library reports stored (SSE) and dissipated (SCD) at the end.
struct EnergyBalance {
  double work = 0.0;
  double stored = 0.0;      // SSE
  double dissipated = 0.0;  // SCD
  double peak_work = 0.0;   // the largest |work| along the run: the scale of the imbalance
  double imbalance() const { return stored + dissipated - work; }
};

// The facts of the case, then those of its run.
struct RunReport : CaseFacts {
  double stress_scale = 1.0;  // of the Newton tolerance: stresses far below it are rounding
  std::filesystem::path library;
  // The response the report follows ("nominal stress P11" against "stretch λ1").
  std::string stress_name, stress_symbol, deformation_name, deformation_symbol;
  std::vector<StepFacts> steps;
  std::vector<CycleFacts> cycles;
  ResponsePoint peak, end;
  NewtonCounts newton;
  int cutbacks = 0;
  int pnewdt_cutbacks = 0;                  // of those, asked for by PNEWDT
  std::optional<EnergyBalance> energy;      // Abaqus convention only
  bool every_component_prescribed = false;  // no Newton iterations at all
  std::optional<HardestIncrement> hardest;  // the increment with the most calls, when it iterated
  std::optional<PredictorFacts> linear_predictor;
  double seconds = 0.0;                     // wall-clock time of the simulation
};

struct RunFacts {
  std::filesystem::path library;
  double seconds = 0.0;  // wall-clock time of the simulation
  LinearPredictor linear_predictor = LinearPredictor::off;
  // With a predictor: the same case run without it, or why that run stopped.
  const History* without_predictor = nullptr;
  std::string without_predictor_stopped;
};

RunReport run_report(const Case& c, const History& history, const RunFacts& facts);

}  // namespace viscohyper::driver
