#include "report/response.hpp"

#include <algorithm>

namespace viscohyper::driver {

ResponseAxes response_axes(const Case& c) {
  const auto all = [&](Mode mode) {
    return std::all_of(c.steps.begin(), c.steps.end(), [&](const Step& s) { return s.mode == mode; });
  };
  if (!c.steps.empty() && all(Mode::simple_shear))
    return {"Cauchy shear stress σ12", "σ12", "Cauchy shear stress σ_{12}", "amount of shear γ", "γ",
            "amount of shear γ = 2 E_{12}", [](const Sample& s) { return s.cauchy[3]; },
            [](const Sample& s) { return 2.0 * s.strain[3]; }};
  if (!c.steps.empty() && all(Mode::volumetric))
    return {"pressure p = −tr σ/3", "p", "pressure p = −tr σ / 3", "volume ratio J", "J", "volume ratio J",
            [](const Sample& s) { return -(s.cauchy[0] + s.cauchy[1] + s.cauchy[2]) / 3.0; },
            [](const Sample& s) { return s.jacobian; }};
  return {"nominal stress P11", "P11", "nominal stress P_{11}", "stretch λ1", "λ1", "stretch λ_1",
          [](const Sample& s) { return s.nominal_11; }, [](const Sample& s) { return s.stretch; }};
}

}  // namespace viscohyper::driver
