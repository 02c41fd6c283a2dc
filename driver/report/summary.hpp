// The readable account of a run that `viscohyper run` prints.
#pragma once

#include <filesystem>
#include <string>

#include "cases/case.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver {

struct RunFacts {
  std::filesystem::path library;
  double seconds = 0.0;  // wall-clock time of the simulation
};

std::string run_summary(const Case& c, const History& history, const RunFacts& facts);

}  // namespace viscohyper::driver
