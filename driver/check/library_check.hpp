// Every check of a user-material library, run in order, into one report:
// the tangent at the standard states (and along a case's path), the linear
// predictor call, and the host contract.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/check_input.hpp"
#include "check/predictor_check.hpp"
#include "check/tangent_check.hpp"

namespace viscohyper::driver::check {

// Increments of a case's path checked at most (evenly spread over the run).
inline constexpr std::size_t PATH_LIMIT = 2000;

struct CheckReport {
  std::filesystem::path library;
  CheckInput input;
  std::vector<CheckRow> rows;
  std::vector<Finding> findings;
  std::map<std::string, nlohmann::ordered_json> figures;  // per check key
  TangentResult tangent;
  std::optional<TangentResult> path;
  std::size_t path_increments = 0;  // of the case's run
  PredictorResult predictor;
  double seconds = 0.0;

  int failed() const;
  bool passed() const { return failed() == 0; }
};

CheckReport run_checks(const UmatLibrary& library, const CheckInput& input);

}  // namespace viscohyper::driver::check
