/*
 * Writes a run's history as comma-separated text, a header line and then one row per sample. The
 * header builder and the row writer depend on the same switches (convention, temperature, state
 * variables) and must add their optional groups in the same order, because position alone ties a
 * value to its column name.
 */
#include "report/csv.hpp"

#include "common/error.hpp"

namespace viscohyper::driver {

bool has_temperatures(const History& history) {
  // The first sample decides for the whole history; an empty history counts as having none.
  return !history.samples.empty() && history.samples.front().temperature.has_value();
}

std::vector<std::string> csv_columns(bool with_state_variables, Convention convention, bool with_temperature,
                                     int state_variable_count) {
  std::vector<std::string> columns{"time", "step"};
  for (const char* prefix : {"E", "S", "sigma"})
    for (const char* label : VOIGT_LABELS) columns.push_back(std::string(prefix) + label);
  for (const char* name : {"P11", "stretch", "J", "iterations", "residual"}) columns.emplace_back(name);
  if (convention == Convention::abaqus)
    for (const char* name : {"SSE", "SCD", "cutbacks"}) columns.emplace_back(name);
  if (with_temperature) columns.emplace_back("temperature");
  if (with_state_variables)
    for (int n = 1; n <= state_variable_count; ++n) columns.push_back("sdv" + std::to_string(n));
  return columns;
}

void write_csv(std::ostream& out, const History& history, bool with_state_variables) {
  const bool energies = history.convention == Convention::abaqus;
  const bool with_temperature = has_temperatures(history);
  const auto columns =
      csv_columns(with_state_variables, history.convention, with_temperature, history.state_variable_count);
  for (std::size_t k = 0; k < columns.size(); ++k) out << (k ? "," : "") << columns[k];
  out << '\n';
  // Shortest round-trip numbers: a script reading the file gets the doubles back.
  for (std::size_t k = 0; k < history.samples.size(); ++k) {
    const Sample& s = history.samples[k];
    out << format_number(s.time) << ',' << s.step;
    // The order strain, stress, cauchy has to match the prefixes E, S, sigma in csv_columns.
    for (const auto* v : {&s.strain, &s.stress, &s.cauchy})
      for (const double x : *v) out << ',' << format_number(x);
    out << ',' << format_number(s.nominal_11) << ',' << format_number(s.stretch) << ','
        << format_number(s.jacobian) << ',' << s.iterations << ',' << format_number(s.residual);
    if (energies)
      out << ',' << format_number(s.stored_energy) << ',' << format_number(s.dissipated_energy) << ',' << s.cutbacks;
    // The header already promises this column, so a sample without a temperature writes 0 to keep
    // the later fields in place.
    if (with_temperature) out << ',' << format_number(s.temperature.value_or(0.0));
    if (with_state_variables) {
      const auto state = history.state_of(k);
      // A state shorter than the declared count is filled up with zeros, so the row stays as wide
      // as the header: 18 stored values under a count of 24 are followed by six zeros.
      for (int n = 0; n < history.state_variable_count; ++n)
        out << ',' << format_number(n < static_cast<int>(state.size()) ? state[n] : 0.0);
    }
    out << '\n';
  }
}

}  // namespace viscohyper::driver
