// The plot of a run: the panels that show the test a case runs, drawn by
// the plot writer (report/plot).
#pragma once

#include <string>

#include "cases/case.hpp"
#include "host/simulation.hpp"
#include "report/measured_points.hpp"
#include "report/plot.hpp"

namespace viscohyper::driver {

// Extras of a run's plot.
struct PlotExtras {
  const MeasuredData* measured = nullptr;  // drawn over the panel its axes match
  std::string note;                        // added to the title ("stopped at t = 0.04 s")
};

// Stress against time and against the deformation; for a creep test the
// deformation against time and the creep in each hold; for cycles each loop
// with its dissipated energy; the temperature when it changes. Measured
// points go on the panel their axes match.
Plot run_plot(const Case& c, const History& history, const PlotExtras& extras = {});

}  // namespace viscohyper::driver
