// Progress of a long run on a terminal: nothing for runs shorter than a
// second or when the output is not a terminal, then one line redrawn in place.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace viscohyper::driver {

class ProgressReporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ProgressReporter(std::ostream& out, bool enabled, std::chrono::milliseconds delay = std::chrono::seconds(1),
                   Clock clock = [] { return std::chrono::steady_clock::now(); });
  ~ProgressReporter();

  void update(double time, double end_time);
  // A line of its own for work that has no end time known ahead, such as a
  // fit's iterations ("fitting the viscous part: 120 simulations").
  void update(const std::string& status);
  void finish();  // clears the line, if one was drawn

 private:
  bool due();  // past the delay and the last redraw far enough back
  void draw(const std::string& text);

  std::ostream& out_;
  bool enabled_;
  std::chrono::milliseconds delay_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
  bool drawn_ = false;
};

}  // namespace viscohyper::driver
