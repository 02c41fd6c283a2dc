/*
 * Keeps one status line that overwrites itself in place: both forms of update ask due() before
 * draw() writes, and finish(), which the destructor also runs, erases the line.
 */
#include "report/progress.hpp"

#include <cstdio>

#include "common/error.hpp"

namespace viscohyper::driver {

ProgressReporter::ProgressReporter(std::ostream& out, bool enabled, std::chrono::milliseconds delay, Clock clock)
    : out_(out), enabled_(enabled), delay_(delay), clock_(std::move(clock)), start_(clock_()) {}

ProgressReporter::~ProgressReporter() { finish(); }

bool ProgressReporter::due() {
  if (!enabled_) return false;
  const auto now = clock_();
  if (now - start_ < delay_) return false;
  // Once a line is up, redraws come at least 100 ms apart; a true answer stamps last_draw_, so a
  // draw must follow it.
  if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return false;
  last_draw_ = now;
  return true;
}

void ProgressReporter::draw(const std::string& text) {
  out_ << "\r  " << text << "\x1b[K" << std::flush;
  drawn_ = true;
}

void ProgressReporter::update(double time, double end_time) {
  if (!due()) return;
  // An end time of zero counts as 100 %, which keeps the division valid.
  const double percent = end_time > 0.0 ? 100.0 * time / end_time : 100.0;
  char line[128];
  std::snprintf(line, sizeof line, "running: %5.1f %%  (t = %s of %s)", percent, format_significant(time, 5).c_str(),
                format_significant(end_time, 5).c_str());
  draw(line);
}

void ProgressReporter::update(const std::string& status) {
  if (due()) draw(status);
}

void ProgressReporter::finish() {
  if (!drawn_) return;
  out_ << "\r\x1b[K" << std::flush;
  drawn_ = false;
}

}  // namespace viscohyper::driver
