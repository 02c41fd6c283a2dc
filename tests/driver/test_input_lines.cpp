// The tokenizer of decks and CSV data: line numbers, line ends and the
// byte-order mark, comma fields, Fortran reals and counts.
#include <gtest/gtest.h>

#include "input/lines.hpp"

namespace viscohyper::driver {
namespace {

TEST(TextLines, NumbersEveryLineAndDropsLineEndsBlanksAndTheByteOrderMark) {
  const auto lines = text_lines("\xEF\xBB\xBF*HEADING\r\n  a, b \t\r\n\nlast");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "*HEADING");
  EXPECT_EQ(lines[1].number, 2);
  EXPECT_EQ(lines[1].text, "a, b");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_EQ(lines[3].text, "last");
  // A lone CR is no line end: it stays in the line, for messages to show escaped.
  EXPECT_EQ(text_lines("a\rb\n")[0].text, "a\rb");
  EXPECT_EQ(without_byte_order_mark("\xEF\xBB" "x"), "\xEF\xBB" "x");
}

TEST(CommaFields, TrimmedWithTheTrailingCommaRuleOfEachFormat) {
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(comma_fields(" 1.5 ,2,  "), (Fields{"1.5", "2", ""}));
  EXPECT_EQ(comma_fields("1.5, 2,", TrailingComma::ends_line), (Fields{"1.5", "2"}));
  EXPECT_EQ(comma_fields("1.5, 2,", TrailingComma::empty_field), (Fields{"1.5", "2", ""}));
  EXPECT_EQ(comma_fields(""), (Fields{""}));
  EXPECT_EQ(comment_text("** note", DECK_COMMENT), " note");
  EXPECT_FALSE(comment_text("*NODE", DECK_COMMENT));
}

// What spreadsheets and test machines export: the separator found on most
// lines outside quotes, a decimal comma where a field needs one.
TEST(CsvLayouts, SniffedFromTheLines) {
  struct Case {
    std::vector<std::string_view> lines;
    char separator, decimal;
  };
  for (const Case& c : {Case{{"stretch,stress", "1.1,0.2"}, ',', '.'},
                        Case{{"stretch;stress", "1,1;0,2", "1,2;0,3"}, ';', ','},
                        Case{{"stretch;stress", "1.1;0.2"}, ';', '.'},
                        Case{{"stretch\tstress", "1,1\t0,2"}, '\t', ','},
                        Case{{"\"a;b\",c", "1,2"}, ',', '.'},        // a semicolon inside quotes is text
                        Case{{"x,y", "\"1,5\",\"2,5\""}, ',', ','},  // quoted decimal commas
                        Case{{"a note of its own", "1\t2", "3\t4"}, '\t', '.'},
                        Case{{}, ',', '.'}}) {
    const CsvLayout layout = sniff_csv_layout(c.lines);
    EXPECT_EQ(layout.separator, c.separator) << (c.lines.empty() ? "" : c.lines.back());
    EXPECT_EQ(layout.decimal, c.decimal) << (c.lines.empty() ? "" : c.lines.back());
  }
}

TEST(CsvFields, QuotesTrimmedTrailingSeparatorsDropped) {
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(csv_fields("\"Force [N]\"\t \"1.5\" \t\t", '\t'), (Fields{"Force [N]", "1.5"}));
  EXPECT_EQ(csv_fields("\"1;5\";2;;3;", ';'), (Fields{"1;5", "2", "", "3"}));
  EXPECT_EQ(csv_fields("a,,", ','), (Fields{"a"}));
  EXPECT_EQ(csv_fields("", ','), (Fields{""}));
  EXPECT_EQ(parse_decimal("1,5", ','), 1.5);
  EXPECT_EQ(parse_decimal("-2,5E-3", ','), -2.5e-3);
  EXPECT_EQ(parse_decimal("1.5", ','), std::nullopt);  // a point in a decimal-comma file is no number
  EXPECT_EQ(parse_decimal("1,5", '.'), std::nullopt);
}

TEST(FortranReals, TheFormsADeckMayHoldAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  for (const Case& c : {Case{"1.5", 1.5}, Case{"-2.", -2.0}, Case{".5", 0.5}, Case{"+4", 4.0}, Case{"1e3", 1000.0},
                        Case{"1.5E-3", 1.5e-3}, Case{"1.0D3", 1000.0}, Case{"1.0d-3", 1e-3}, Case{"-0", -0.0},
                        Case{"", std::nullopt}, Case{"+", std::nullopt}, Case{"+-1", std::nullopt},
                        Case{"++1", std::nullopt}, Case{"1.5x", std::nullopt}, Case{"1 5", std::nullopt},
                        Case{"inf", std::nullopt}, Case{"nan", std::nullopt}, Case{"1e999", std::nullopt},
                        Case{"0x10", std::nullopt}, Case{"1,5", std::nullopt}})
    EXPECT_EQ(parse_real(c.text), c.value) << c.text;
}

TEST(Counts, IntegersAndIntegralRealsWithinTheirRange) {
  EXPECT_EQ(parse_count("24", 0, 100), 24);
  EXPECT_EQ(parse_count("24.", 0, 100), 24);
  EXPECT_EQ(parse_count("2.4E1", 0, 100), 24);
  EXPECT_EQ(parse_count("24.5", 0, 100), std::nullopt);
  EXPECT_EQ(parse_count("-1", 0, 100), std::nullopt);
  EXPECT_EQ(parse_count("101", 0, 100), std::nullopt);
  EXPECT_EQ(parse_count("twenty", 0, 100), std::nullopt);
}

}  // namespace
}  // namespace viscohyper::driver
