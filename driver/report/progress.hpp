// Progress of a long run on a terminal: nothing for runs shorter than a
// second or when the output is not a terminal, then one line redrawn in place.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>

namespace viscohyper::driver {

class ProgressReporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ProgressReporter(std::ostream& out, bool enabled, std::chrono::milliseconds delay = std::chrono::seconds(1),
                   Clock clock = [] { return std::chrono::steady_clock::now(); });
  ~ProgressReporter();

  void update(double time, double end_time);
  void finish();  // clears the line, if one was drawn

 private:
  std::ostream& out_;
  bool enabled_;
  std::chrono::milliseconds delay_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
  bool drawn_ = false;
};

}  // namespace viscohyper::driver
