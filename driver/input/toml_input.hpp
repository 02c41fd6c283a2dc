// The TOML layer of the case and fit-case readers: toml++ configured once
// (every translation unit must see the same definitions of its inline
// functions), a document parsed after a check of the characters it
// mishandles (and without a leading byte-order mark), and node accessors with
// one rule for every value: numbers finite, strings without control
// characters and of bounded length, every error one line "file:line: what"
// naming the value.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

// Header-only use keeps the driver free of a run-time dependency on the
// toml++ shared library (and cross-builds simple).
//
// toml++ 3.3 states some expectations about the input as assertions
// (TOML_ASSERT_ASSUME): malformed input such as "[\nstep]]" aborts a debug
// build, and with NDEBUG under clang the same line becomes an optimiser
// assumption, undefined behaviour on such input. The parser reports the
// error itself a few lines on, so the assertions are compiled out in every
// build instead: NDEBUG is lifted while the header is read, so that they
// expand to TOML_ASSERT, which is defined empty.
//
// Its TOML_UNREACHABLE is __builtin_unreachable, and its test for non-ASCII
// whitespace reaches it for most non-ASCII characters (é, λ) met outside a
// string: undefined behaviour on a typo. parse_toml() rejects
// those characters before the parser sees them; the macro is redefined to
// abort, so anything missed stops cleanly instead of running on.
#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) static_cast<void>(0)
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 1
#include <toml++/impl/preprocessor.h>
#undef TOML_UNREACHABLE
#define TOML_UNREACHABLE ::std::abort()
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

#include <array>
#include <vector>

#include "material/law.hpp"

namespace viscohyper::driver {

int line_of(const toml::node& node);

// A value as a message shows it: strings quoted and escaped, arrays abridged.
std::string describe_value(const toml::node& node);

// The document, or DriverError "source:line: what" on one line.
toml::table parse_toml(std::string_view text, const std::string& source);

// DriverError at the first key of `table` not among `keys`, listing them.
void allow_keys(const toml::table& table, const std::string& source, std::string_view context,
                std::initializer_list<std::string_view> keys);

// prony = "long-term" or "instantaneous": how the relative moduli of a
// [material] table are quoted.
PronyConvention prony_convention_of(const toml::node& node, const std::string& source);

// The g_n as this material takes them: converted from ḡ_n (relative to the
// instantaneous modulus) when so quoted. DriverError at `where` when
// Σḡ ≥ 1, which leaves no positive long-term modulus.
std::vector<double> long_term_g(std::vector<double> g, PronyConvention convention, const toml::node& where,
                                const std::string& source);

// Longest string value, unless a reader allows more (a file path).
inline constexpr std::size_t MAX_STRING_LENGTH = 200;
inline constexpr std::size_t MAX_PATH_LENGTH = 4096;

// The accessors of one TOML file; the readers of case files and fit cases
// derive from it. `name` is how a message calls the value ("step 2: time").
class TomlInput {
 public:
  explicit TomlInput(std::string source) : source_(std::move(source)) {}

  const std::string& source() const { return source_; }
  toml::table parse(std::string_view text) const { return parse_toml(text, source_); }

  [[noreturn]] void fail(const toml::node& node, const std::string& what) const;
  void allow_keys(const toml::table& table, std::string_view context, std::initializer_list<std::string_view> keys) const {
    driver::allow_keys(table, source_, context, keys);
  }

  const toml::table& table_of(const toml::node& node, std::string_view name) const;
  // The value of `key`, or an error naming what is missing and what it is for.
  const toml::node& required(const toml::table& table, std::string_view key, const std::string& context,
                             const std::string& hint) const;
  // An integer or a finite floating-point value.
  double number(const toml::node& node, const std::string& name) const;
  double positive(const toml::node& node, const std::string& name) const;
  int integer(const toml::node& node, const std::string& name, int low, int high) const;
  std::string text(const toml::node& node, const std::string& name, std::size_t max_length = MAX_STRING_LENGTH) const;

 private:
  std::string source_;
};

}  // namespace viscohyper::driver
