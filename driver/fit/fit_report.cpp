#include "fit/fit_report.hpp"

namespace viscohyper::driver {}  // namespace viscohyper::driver
