// The plot of a fit: the data as points and the fitted material as lines,
// composed as panels for the plot writer (report/plot).
#pragma once

#include "fit/calibration.hpp"
#include "report/plot.hpp"

namespace viscohyper::driver {

// Nominal stress against stretch for the three modes (a mode without data
// shows the prediction, dashed, and does not set the stress axis), biaxial
// paths and simple shear, against time for each relaxation curve, stretch
// against time for each creep curve, and storage and loss moduli and tan δ
// against frequency on logarithmic axes for each dynamic curve. Each fitted
// curve's key names the fit it shows (staged or joint): the curves are of
// result.constants, the joint refinement's when there is one.
Plot fit_plot(const UmatLibrary& library, const FitInput& input, const FitResult& result);

}  // namespace viscohyper::driver
