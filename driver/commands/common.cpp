/*
 * Turns command-line text into the values the commands work with, and CLI11's errors into one-line
 * messages. An empty path string stands for an option that was not given and selects a default.
 * The validators follow CLI11's protocol: an empty string accepts the value, and any other text is
 * the error shown to the user. They run during parsing, so a rejected value stops the program
 * before a command starts.
 */
#include <cmath>
#include <cstdlib>
#include <optional>

#include "input/case_file.hpp"
#include "commands/commands.hpp"
#include "common/error.hpp"
#include "host/library_resolution.hpp"
#include "host/umat_library.hpp"

namespace viscohyper::driver {

Case load_case(const std::string& path) { return path.empty() ? default_case() : read_case_file(path); }

std::filesystem::path library_path(const std::string& option) {
  return option.empty() ? default_library_path() : std::filesystem::path(option);
}

std::filesystem::path library_path(const std::string& option, Convention convention) {
  return option.empty() ? default_library_path(convention) : std::filesystem::path(option);
}

CLI::Option* add_material_option(CLI::App& command, std::string& material, CLI::Option* library,
                                 const std::string& without) {
  CLI::Option* option =
      command
          .add_option("--material", material,
                      "The deck's *MATERIAL NAME, taken as the solver takes it: its constants and *DEPVAR from the "
                      "deck read (a deck, or a case file naming one, in place of its material.name) and, for a name "
                      "that starts with '@', the library the solver loads for it (@VISCOHYPER: libVISCOHYPER.so on "
                      "LD_LIBRARY_PATH, then the system library directories; libVISCOHYPER.dll on PATH on Windows). "
                      "Where no deck is read, only an @NAME means something: its library. Default: " + without)
          ->type_name("NAME");
  // CLI11 validates once it has collected the arguments, so library->count() is right whichever
  // option comes first. With a null `library` the check is left out and an @NAME combines freely.
  if (library)
    option->check(CLI::Validator(
        [library](std::string& name) -> std::string {
          if (names_host_library(name) && library->count() > 0)
            return "an @NAME chooses the library the solver loads for it, and so does --library: give one of them "
                   "(a name without '@' takes only the deck's material and combines with --library)";
          return {};
        },
        ""));
  return option;
}

CLI::Option* add_convention_option(CLI::App& command, std::string& convention) {
  return command
      .add_option("--convention", convention,
                  "The argument list umat_ is called with: calculix (25 arguments, S and ∂S/∂E; the default, "
                  "libviscohyper) or abaqus (the UMAT list: Cauchy stress, the Jaumann DDSDDE, PNEWDT, SSE/SCD; "
                  "by default libviscohyperabaqus)")
      ->type_name("NAME")
      ->check(CLI::IsMember({"calculix", "abaqus"}));
}

// Any name but "abaqus" gives calculix; misspellings are expected to be stopped earlier by the
// IsMember check of --convention.
Convention convention_named(const std::string& name) {
  return name == "abaqus" ? Convention::abaqus : Convention::calculix;
}

namespace {

// Accepts the text just when strtod consumes all of it: "3" passes, "3x" does not. Empty text
// needs its own test, since strtod then stops at the start, which is also the end. The isfinite
// test turns away "nan", "inf" and overflows such as "1e999".
std::optional<double> finite_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string usage_error_text(const CLI::App& app, const CLI::ParseError& error) {
  std::string text = error.what();
  std::string command = "viscohyper";
  // Without an argument get_subcommands lists the subcommands found on the command line, so the
  // hint names the help of the command in use.
  for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
  // This compares with CLI11's own wording; if the library words it differently, its text passes
  // through without the list of commands.
  if (text == "A subcommand is required") {
    const auto extra = app.remaining();
    text = extra.empty()                   ? "a command is required:"
           : extra.front().starts_with('-') ? "unknown option " + extra.front() + "; a command is required:"
                                            : quoted_text(extra.front()) + " is not a command:";
    // An empty filter lists every registered subcommand. The text ends in a colon just before the
    // first name, which selects a space there and a comma for later names.
    for (const CLI::App* sub : app.get_subcommands({})) text += (text.back() == ':' ? " " : ", ") + sub->get_name();
  }
  // Line breaks in CLI11's text or in an argument would split the one-line message.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text + " (see " + command + " --help)";
}

CLI::Validator positive_number() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const auto value = finite_number(text);
        // `!value` is tested first, so the optional is not dereferenced when the text is no
        // number. Zero is rejected too.
        if (!value || *value <= 0.0) return "must be a positive number, got " + quoted_text(text);
        return {};
      },
      "POSITIVE");
}

CLI::Validator open_interval(double low, double high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        const auto value = finite_number(text);
        if (!value || !(*value > low && *value < high))
          return "must lie between " + format_number(low) + " and " + format_number(high) + " (exclusive), got " +
                 quoted_text(text);
        return {};
      },
      "(" + format_number(low) + ", " + format_number(high) + ")");
}

CLI::Validator unit_name() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (text.empty()) return "must name a unit, got nothing";
        // Where char is signed, the bytes of a UTF-8 name such as "µm" are negative and would
        // count as below 0x20 without the cast.
        for (const char c : text)
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "must not contain control characters, got " + quoted_text(text);
        if (text.size() > MAX_UNIT_LENGTH)
          return "must be at most " + std::to_string(MAX_UNIT_LENGTH) + " characters, got " + quoted_text(text);
        return {};
      },
      "");
}

}  // namespace viscohyper::driver
