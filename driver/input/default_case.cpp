/*
 * The case for a run without a file is kept as TOML text inside the program, and default_case
 * parses it with parse_case on each call, so the text has to satisfy that parser. The phrase for
 * messages repeats the numbers of the steps by hand: a change to a stretch or a time in the text
 * has to be made there too.
 */
#include "input/case_file.hpp"

namespace viscohyper::driver {

std::string_view default_case_text() {
  return R"toml(# The case `viscohyper run` runs without a case file.
title = "Filled rubber: uniaxial ramp to λ = 1.5 in 1 s, 100 s hold, unloading"

[units]
stress = "MPa"
time = "s"

[material]
# w1_0, w1_1, w1_2, w2_0 [MPa]   g1, g2, g3 [-]   tau1, tau2, tau3 [s]   bulk [MPa]
constants = [0.4, -0.04, 0.003, 0.02,  0.2, 0.15, 0.1,  0.1, 1.0, 10.0,  1000.0]

[[step]]   # loading
mode = "uniaxial"
stretch = 1.5
time = 1.0
increments = 20

[[step]]   # hold: the stress relaxes
mode = "uniaxial"
stretch = 1.5
time = 100.0
increments = 60
spacing = "log"

[[step]]   # unloading at the loading rate
mode = "uniaxial"
stretch = 1.0
time = 1.0
increments = 20
)toml";
}

std::string default_load_path_origin(const Units& units, const std::string& why) {
  // The default's times are numbers in whatever unit the τ_n are in.
  const std::string& t = units.time;
  // With units.time = "s" this reads "uniaxial ramp to λ = 1.5 in 1 s, 100 s hold, unloading in 1
  // s".
  const std::string steps = t.empty() ? "uniaxial ramp to λ = 1.5 in time 1, hold of 100, unloading in 1; times in "
                                        "the unit of τ_n"
                                      : "uniaxial ramp to λ = 1.5 in 1 " + t + ", 100 " + t + " hold, unloading in 1 " + t;
  return "the embedded default (" + steps + "), as " + why;
}

Case default_case() {
  Case c = parse_case(default_case_text(), "<default case>");
  c.material_origin = "the embedded default (filled rubber)";
  return c;
}

}  // namespace viscohyper::driver
