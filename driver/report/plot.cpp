#include "report/plot.hpp"

#include <cctype>
#include <fstream>
#include <sstream>

#include "cases/case_file.hpp"
#include "common/error.hpp"
#include "platform/platform.hpp"
#include "report/pending_file.hpp"
#include "report/response.hpp"

namespace viscohyper::driver {
namespace {

// Steps beyond this many share one colour cycle and get no legend entries.
constexpr std::size_t MAX_LEGEND_STEPS = 8;

void write_or_fail(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw DriverError("cannot write the temporary file " + path.string() + " for gnuplot");
}

}  // namespace

std::string gnuplot_string(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

PlotScratch::~PlotScratch() {
  for (const auto& p : paths_) {
    std::error_code ignored;
    std::filesystem::remove(p, ignored);
  }
}

std::filesystem::path PlotScratch::make(std::string_view suffix) {
  paths_.push_back(platform::create_unique_file(std::filesystem::temp_directory_path(), prefix_, suffix));
  return paths_.back();
}

void run_gnuplot(const std::filesystem::path& gnuplot, const std::filesystem::path& script_path,
                 const std::string& script, const std::filesystem::path& image_path,
                 const std::filesystem::path& log_path, const std::filesystem::path& output) {
  {
    std::ofstream file(script_path, std::ios::binary);
    file << script;
    file.close();
    if (!file) throw DriverError("cannot write the temporary file " + script_path.string() + " for gnuplot");
  }
  platform::ProcessOptions options;
  options.stdout_file = log_path;
  options.stderr_file = log_path;
  const int status = platform::run_process({gnuplot.string(), script_path.string()}, options);
  std::error_code error;
  if (status != 0 || std::filesystem::file_size(image_path, error) == 0 || error) {
    std::string last_line;
    std::istringstream log(read_text_file(log_path, "gnuplot log"));
    for (std::string line; std::getline(log, line);)
      if (!line.empty() && line.find_first_not_of(" \t^") != std::string::npos) last_line = line;
    throw DriverError("gnuplot failed (exit status " + std::to_string(status) + ")" +
                      (last_line.empty() ? std::string() : ": " + last_line));
  }
  std::filesystem::copy_file(image_path, output, std::filesystem::copy_options::overwrite_existing, error);
  if (error) throw DriverError("cannot write the plot " + output.string() + ": " + error.message());
}

PlotFormat plot_format_of(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return PlotFormat::png;
  if (extension == ".svg") return PlotFormat::svg;
  throw DriverError("--plot " + path.string() + ": the file name must end in .png or .svg");
}

std::filesystem::path find_gnuplot() {
  if (auto path = platform::find_program("gnuplot")) return *path;
  throw DriverError(
      "gnuplot is needed for --plot but was not found on PATH: install it (Debian/Ubuntu: sudo apt-get install "
      "gnuplot-nox; elsewhere the gnuplot package of your system) or leave out --plot");
}

void render_plot(const Case& c, const History& history, const std::filesystem::path& gnuplot,
                 const std::filesystem::path& output, PlotFormat format) {
  const ResponseAxes axes = response_axes(c);
  PlotScratch scratch("viscohyper-plot-");
  const auto data_path = scratch.make(".dat");
  const auto script_path = scratch.make(".gp");
  const auto image_path = scratch.make(format == PlotFormat::png ? ".png" : ".svg");
  const auto log_path = scratch.make(".log");

  // One data block per step, each starting from the state the step starts
  // in, so the curves join; columns: time, stress, deformation measure.
  std::ostringstream data;
  for (std::size_t k = 0; k < history.steps.size(); ++k) {
    if (k) data << "\n\n";
    const auto& step = history.steps[k];
    for (std::size_t i = step.first_sample; i <= step.last_sample; ++i) {
      const Sample& s = history.samples[i];
      data << format_number(s.time) << ' ' << format_number(axes.stress(s)) << ' ' << format_number(axes.x(s))
           << '\n';
    }
  }
  write_or_fail(data_path, data.str());

  const std::string stress_label = axes.stress_gnuplot + " [" + c.units.stress + "]";
  const std::string x_unit = "[-]";  // stretch, shear and volume ratio are all dimensionless
  std::ostringstream script;
  script << "set encoding utf8\n";
  if (format == PlotFormat::png)
    script << "set terminal pngcairo size 1280,520 font 'Sans,11'\n";
  else
    script << "set terminal svg size 1280,520 dynamic font 'Sans,11'\n";
  script << "set output " << gnuplot_string(image_path.string()) << "\n"
         << "set multiplot layout 1,2 title " << gnuplot_string(c.title) << " noenhanced font 'Sans,13'\n"
         << "set grid\nset border lw 1.2\nset tics nomirror\nset autoscale xfix\n"
         << "set offsets graph 0.02, graph 0.02, graph 0.05, graph 0.05\n";
  // Few steps: one colour and a legend entry each. Many (cycles): a colour
  // gradient over the step number, so early and late steps stay apart.
  const std::size_t n_steps = history.steps.size();
  const bool legend = n_steps <= MAX_LEGEND_STEPS;
  if (!legend)
    script << "set palette defined (0 '#1f4e9c', 0.5 '#2ca02c', 1 '#d62728')\nset cbrange [1:" << n_steps
           << "]\nset cblabel 'step'\nunset colorbox\n";
  auto plot_panel = [&](int x_column, const std::string& x_label, bool with_key) {
    script << "set xlabel " << gnuplot_string(x_label) << "\nset ylabel " << gnuplot_string(stress_label) << "\n";
    if (legend && with_key)
      script << "set key inside top right noenhanced box opaque samplen 2\n";
    else
      script << "unset key\n";
    if (!legend && !with_key) script << "set colorbox\n";
    script << "plot ";
    for (std::size_t k = 0; k < n_steps; ++k) {
      const auto& record = history.steps[k];
      const auto& step = record.path;
      const std::string title = "step " + std::to_string(step.number) + ": " + std::string(mode_name(step.step.mode)) +
                                " " + describe_target(step.step) + (record.hold ? " (hold)" : "");
      script << (k ? ", \\\n     " : "") << gnuplot_string(data_path.string()) << " index " << k << " using "
             << x_column << ":2 with lines lw 2 ";
      if (legend)
        script << "lc " << (k % 8) + 1 << " title " << gnuplot_string(title);
      else
        script << "lc palette cb " << k + 1 << " notitle";
    }
    script << "\n";
  };
  plot_panel(1, "time t [" + c.units.time + "]", true);
  plot_panel(3, axes.x_gnuplot + " " + x_unit, false);
  script << "unset multiplot\nset output\n";
  run_gnuplot(gnuplot, script_path, script.str(), image_path, log_path, output);
}

}  // namespace viscohyper::driver
