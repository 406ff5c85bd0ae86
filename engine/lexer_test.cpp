// The lexer: numbers under the three formats, date literals, words, operators and refusals.
#include "engine/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellan {
namespace {

// Numbers as their canonical text (scale kept), every other token by its display text,
// joined by spaces; a failure as its error text.
std::string lex(std::string_view text, NumberFormat format, bool accept_both) {
    // A failure replaces the whole result: the lexer reads 5 from "5 $" before it meets the '$',
    // yet only the error text comes back.
    auto tokens = tokenize(text, accept_both, format);
    if (!tokens) return engine_error_text(tokens.error());
    std::string out;
    for (const Token& token : *tokens) {
        if (!out.empty()) out += ' ';
        // Numbers skip token_display, which would wrap them as "number '1.50'". The bare canonical
        // text keeps the table rows short and still shows the scale, so 1.50 and 1.5 differ here.
        out += token.kind == Token::Kind::Number ? token.number.to_string() : token_display(token);
    }
    return out;
}

// Works on its own copy of the text. `from` must not be empty, because find would then match at
// each position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again. Its size matters: a no-break space takes more bytes than the "~" it replaces.
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// One row per text: what each format gives without and with acceptBothSeparators.
// "~" stands for a typed space, tried as U+0020, U+00A0 and U+202F.
struct NumberRow {
    // The expected columns hold either the tokens joined by plain spaces or one error text. In an
    // error a typed space is written "~" again, since the message quotes the number as typed.
    const char* text;
    const char* en;
    const char* en_both;
    const char* ro;
    const char* ro_both;
    const char* space;
    const char* space_both;
};

// Take "1~234,5". In en the space ends the number 1, then the comma must group but has one digit
// after it, so '234,5' is refused; with both separators accepted it is read as the decimal 234.5.
// In the space format the same text is the single number 1234.5. A space does not group after a
// leading 0 or after four digits: "0~123" and "1234~567" stay two numbers. The last two rows
// bracket the size limit: the 30-digit number is refused, the 29-digit one is read exactly.
constexpr NumberRow number_rows[] = {
    {"1,234.5", "1234.5", "1234.5", "invalid number '1,234.5'", "invalid number '1,234.5'",
     "invalid number '1,234.5'", "invalid number '1,234.5'"},
    {"1.234,5", "invalid number '1.234,5'", "invalid number '1.234,5'", "1234.5", "1234.5",
     "invalid number '1.234,5'", "invalid number '1.234,5'"},
    {"1,234", "1234", "1234", "1.234", "1.234", "1.234", "1.234"},
    {"1.234", "1.234", "1.234", "1234", "1234", "invalid number '1.234'", "1.234"},
    {"1,5", "invalid number '1,5'", "1.5", "1.5", "1.5", "1.5", "1.5"},
    {"1.5", "1.5", "1.5", "invalid number '1.5'", "1.5", "invalid number '1.5'", "1.5"},
    {"0,5", "invalid number '0,5'", "0.5", "0.5", "0.5", "0.5", "0.5"},
    {".5", "0.5", "0.5", "invalid number '.5'", "0.5", "invalid number '.5'", "0.5"},
    {"1234,567", "invalid number '1234,567'", "1234.567", "1234.567", "1234.567", "1234.567", "1234.567"},
    {"1,234,567.89", "1234567.89", "1234567.89", "invalid number '1,234,567.89'",
     "invalid number '1,234,567.89'", "invalid number '1,234,567.89'", "invalid number '1,234,567.89'"},
    {"1.234.567,89", "invalid number '1.234.567,89'", "invalid number '1.234.567,89'", "1234567.89",
     "1234567.89", "invalid number '1.234.567,89'", "invalid number '1.234.567,89'"},
    {"1,23,456", "invalid number '1,23,456'", "invalid number '1,23,456'", "invalid number '1,23,456'",
     "invalid number '1,23,456'", "invalid number '1,23,456'", "invalid number '1,23,456'"},
    {"1.234.5", "invalid number '1.234.5'", "invalid number '1.234.5'", "invalid number '1.234.5'",
     "invalid number '1.234.5'", "invalid number '1.234.5'", "invalid number '1.234.5'"},
    {"1~234,5", "invalid number '234,5'", "1 234.5", "1 234.5", "1 234.5", "1234.5", "1234.5"},
    {"1~234~567,5", "invalid number '567,5'", "1 234 567.5", "1 234 567.5", "1 234 567.5", "1234567.5",
     "1234567.5"},
    {"1~234.5", "1 234.5", "1 234.5", "invalid number '234.5'", "1 234.5", "invalid number '1~234.5'",
     "1234.5"},
    // The grouped reading comes first; only three digits after a group separator group.
    {"1,500", "1500", "1500", "1.500", "1.500", "1.500", "1.500"},
    {"1,23", "invalid number '1,23'", "1.23", "1.23", "1.23", "1.23", "1.23"},
    {"1,2345", "invalid number '1,2345'", "1.2345", "1.2345", "1.2345", "1.2345", "1.2345"},
    {"0,500", "invalid number '0,500'", "0.500", "0.500", "0.500", "0.500", "0.500"},
    {"1.50", "1.50", "1.50", "invalid number '1.50'", "1.50", "invalid number '1.50'", "1.50"},
    {"12~34", "12 34", "12 34", "12 34", "12 34", "12 34", "12 34"},
    {"1234~567", "1234 567", "1234 567", "1234 567", "1234 567", "1234 567", "1234 567"},
    {"0~123", "0 123", "0 123", "0 123", "0 123", "0 123", "0 123"},
    {"1,5~000", "invalid number '1,5'", "1.5 0", "1.5 0", "1.5 0", "1.5 0", "1.5 0"},
    {"1~2345", "1 2345", "1 2345", "1 2345", "1 2345", "1 2345", "1 2345"},
    {"1,234~567", "1234 567", "1234 567", "1.234 567", "1.234 567", "1.234 567", "1.234 567"},
    {"123456789012345678901234567890", "invalid number '123456789012345678901234567890'",
     "invalid number '123456789012345678901234567890'", "invalid number '123456789012345678901234567890'",
     "invalid number '123456789012345678901234567890'", "invalid number '123456789012345678901234567890'",
     "invalid number '123456789012345678901234567890'"},
    {"79228162514264337593543950335", "79228162514264337593543950335", "79228162514264337593543950335",
     "79228162514264337593543950335", "79228162514264337593543950335", "79228162514264337593543950335",
     "79228162514264337593543950335"},
};

TEST(Lexer, NumbersFollowTheFormatAndTheAcceptBothFlag) {
    for (const NumberRow& row : number_rows) {
        // Rows without "~" simply repeat the same checks three times. For the others, all three
        // spaces must behave alike, both as a group separator and as a gap between tokens.
        for (std::string_view space : {" ", "\u00A0", "\u202F"}) {
            const std::string text = replace_all(row.text, "~", space);
            // The space goes into the expected text as well as the input, because an error such as
            // "invalid number '1~234.5'" must quote the very space that was typed.
            const auto expect = [&](NumberFormat format, bool both, const char* expected) {
                EXPECT_EQ(lex(text, format, both), replace_all(expected, "~", space))
                    << "text «" << text << "», format " << static_cast<int>(format) << ", both " << both;
            };
            // The six calls follow the order of the row's columns. Each format is tried strictly
            // first, then with the other separator accepted too.
            expect(NumberFormat::en, false, row.en);
            expect(NumberFormat::en, true, row.en_both);
            expect(NumberFormat::ro, false, row.ro);
            expect(NumberFormat::ro, true, row.ro_both);
            expect(NumberFormat::space, false, row.space);
            expect(NumberFormat::space, true, row.space_both);
        }
    }
}

struct LexCase {
    const char* text;
    const char* expected;  // in `en`, acceptBothSeparators on
};

// Checks with EXPECT, so one failing case does not hide those after it; the message names the text
// because all cases share this line.
void expect_lexes(std::initializer_list<LexCase> cases) {
    for (const LexCase& c : cases) {
        EXPECT_EQ(lex(c.text, NumberFormat::en, true), c.expected) << "text «" << c.text << "»";
    }
}

TEST(Lexer, DateLiteralsNeedTheirExactShapeAndABoundary) {
    // A date is a four-digit year, then month and day joined by '-', or day, month and four-digit
    // year joined by '.'; day and month may have one digit. If the shape or the boundary after it
    // fails, the characters are read again as ordinary tokens: "2024-12-25x" becomes a subtraction
    // followed by a word, and "25.12.20245" becomes a number that is refused.
    expect_lexes({
        {"2024-12-25", "date '2024-12-25'"},
        {"2024-1-5", "date '2024-01-05'"},
        {"25.12.2024", "date '2024-12-25'"},
        {"5.1.2024", "date '2024-01-05'"},
        {"2024-13-45", "date '2024-13-45'"},  // values are checked on evaluation, not here
        {"0999-01-01", "date '0999-01-01'"},
        {"2024-12-25 + 3 days", "date '2024-12-25' '+' 3 'days'"},
        {"(2024-12-25)", "'(' date '2024-12-25' ')'"},
        {"2024-12-25x", "2024 '-' 12 '-' 25 'x'"},
        {"2024-12-25_1", "2024 '-' 12 '-' 25 '_1'"},
        {"2024-12-25.5", "2024 '-' 12 '-' 25.5"},
        {"2024-12-25.", "unexpected character '.'"},
        {"2024-12-25,", "unexpected character ','"},
        {"25.12", "25.12"},
        {"2024.12.25", "invalid number '2024.12.25'"},
        {"12345-1-1", "12345 '-' 1 '-' 1"},
        {"2024-123-1", "2024 '-' 123 '-' 1"},
        {"202-12-25", "202 '-' 12 '-' 25"},
        {"25.12.20245", "invalid number '25.12.20245'"},
        {"2024-12", "2024 '-' 12"},
    });
    // The day-first form holds in every number format.
    EXPECT_EQ(lex("25.12.2024", NumberFormat::ro, false), "date '2024-12-25'");
    // Here '.' is no separator at all, as "1.5" is refused in this format with the flag off. The
    // date must therefore be tried before the number.
    EXPECT_EQ(lex("25.12.2024", NumberFormat::space, false), "date '2024-12-25'");
}

TEST(Lexer, WordsOperatorsAndWhiteSpace) {
    // A digit cannot start a word but can continue one, so "2x" splits and "x2" does not. There is
    // no exponent form: "1e5" is 1 and the word e5. The signs ×, ÷ and − give the same tokens as
    // *, / and -. A line with no tokens is a success, not an error.
    expect_lexes({
        {"5km", "5 'km'"},
        {"x2", "'x2'"},
        {"2x", "2 'x'"},
        {"1e5", "1 'e5'"},
        {"km²", "'km²'"},
        {"_x", "'_x'"},
        {"café au_lait", "'café' 'au_lait'"},
        {"Ünit", "'Ünit'"},
        {"x\u0663", "'x\u0663'"},  // a non-ASCII digit continues a word
        {"8 × 3 ÷ 2 − 1", "8 '*' 3 '/' 2 '-' 1"},
        {"8 * 3 / 2 - 1", "8 '*' 3 '/' 2 '-' 1"},
        {"(1+2)^3%=x", "'(' 1 '+' 2 ')' '^' 3 '%' '=' 'x'"},
        {"\t1\u00A0+\u30002\u2028", "1 '+' 2"},
        {"", ""},
        {"   ", ""},
    });
}

TEST(Lexer, RefusesCharactersNoRuleTakes) {
    // Each case expects the error alone, even where valid tokens such as 5 or a come before the
    // refused character. A lone '.' is refused although ".5" is a number, as the point needs a
    // digit after it.
    expect_lexes({
        {"5 $", "unexpected character '$'"},
        {"5 . 3", "unexpected character '.'"},
        {"10:30", "unexpected character ':'"},
        {"a;b", "unexpected character ';'"},
        {"5 # 3", "unexpected character '#'"},
        {"3!", "unexpected character '!'"},
        {"€5", "unexpected character '€'"},
        {"20°", "unexpected character '°'"},
        {"\u0663", "unexpected character '\u0663'"},  // a non-ASCII digit cannot start anything
        {"[1]", "unexpected character '['"},
        {"\"x\"", "unexpected character '\"'"},
        {"1 \xff", "unexpected character '\uFFFD'"},  // malformed UTF-8 is never passed through
    });
}

TEST(Lexer, TokenDisplayNamesTokensForMessages) {
    const auto display_of = [](std::string_view text) {
        auto tokens = tokenize(text, true, NumberFormat::en);
        EXPECT_TRUE(tokens.ok()) << text;
        // EXPECT_TRUE does not leave the lambda, so the result is tested again before it is read.
        // A "?" marks a failure or a text that is not exactly one token.
        return tokens && tokens->size() == 1 ? token_display(tokens->front()) : std::string("?");
    };
    // The display shows the parsed value, not the typed text: the scale stays, but the group
    // separator in the next case is gone.
    EXPECT_EQ(display_of("1.50"), "number '1.50'");
    EXPECT_EQ(display_of("1,234"), "number '1234'");
    // Month and day are padded to two digits, whatever was typed.
    EXPECT_EQ(display_of("2024-3-5"), "date '2024-03-05'");
    EXPECT_EQ(display_of("Km"), "'Km'");
    // Typographic signs are displayed as their ASCII equivalents, since the token keeps its kind
    // and not the character.
    EXPECT_EQ(display_of("−"), "'-'");
    EXPECT_EQ(display_of("×"), "'*'");
    EXPECT_EQ(display_of("÷"), "'/'");
    // Built directly, since make_date takes the year as given. The sign comes before the padding,
    // so -44 shows as -0044.
    EXPECT_EQ(token_display(Token::make_date(-44, 3, 5)), "date '-0044-03-05'");
}

// A sheet's lines share one stream: started on a line, it keeps nothing of the one before,
// whether that ended in an error, was not ASCII or was left half read.
TEST(Lexer, AStreamStartedAgainKeepsNothingOfTheLineBefore) {
    TokenStream stream("5 $ 6", true, NumberFormat::en);
    // The token before the error is still handed out; the error only ends the tokens after it.
    ASSERT_NE(stream.peek(), nullptr);
    // Nothing was taken yet, but first_error() reads on to the '$' by itself. The stream now holds
    // an error that the next start() must clear.
    EXPECT_TRUE(stream.first_error());
    const auto words_of = [&stream](std::string_view line) {
        // The stream keeps a view of the line, not a copy. The lines passed here are string
        // literals, so they outlive it.
        stream.start(line);
        std::string out;
        for (const Token* t = stream.peek(); t != nullptr; t = stream.peek()) {
            // The token is used before advance(), because the pointer leads into the stream's
            // ring, whose slots are used again.
            out += token_display(*t) + " ";
            stream.advance();
        }
        // peek() returns nullptr both at the end of the line and at an error, so only
        // first_error() tells them apart.
        return stream.first_error() ? out + "error" : out;
    };
    // A line that is not ASCII follows one that ended in an error.
    EXPECT_EQ(words_of("café × 2"), "'café' '*' number '2' ");
    // Back to ASCII: a stream still scanning the decoded characters of the line before would give
    // the wrong words.
    EXPECT_EQ(words_of("km + x"), "'km' '+' 'x' ");
    // Eleven tokens are more than the ring's eight places, and only one is taken, so start() must
    // drop what was lexed ahead as well as the unread rest.
    stream.start("1 2 3 4 5 6 7 8 9 10 11");
    stream.advance();
    EXPECT_EQ(words_of("ü"), "'ü' ");
    // An empty line must give neither a leftover token nor an error.
    EXPECT_EQ(words_of(""), "");
}

TEST(Lexer, TokensCompareByKindAndPayload) {
    // Numbers compare by value, so a different scale does not matter here, although their texts
    // differ.
    EXPECT_EQ(Token::make_number(*Decimal::parse("1.5")), Token::make_number(*Decimal::parse("1.50")));
    EXPECT_NE(Token::make_number(*Decimal::parse("1.5")), Token::make_number(*Decimal::parse("1.6")));
    EXPECT_EQ(Token::make_word("of"), Token::make_word("of"));
    // Both words have the same keyword, as that ignores case, but equality compares the text
    // exactly.
    EXPECT_NE(Token::make_word("of"), Token::make_word("Of"));
    // The same numbers in another order: month and day are compared each with its own.
    EXPECT_NE(Token::make_date(2024, 1, 2), Token::make_date(2024, 2, 1));
    EXPECT_EQ(Token::op(Token::Kind::Minus), Token::op(Token::Kind::Minus));
    EXPECT_NE(Token::op(Token::Kind::Minus), Token::op(Token::Kind::Plus));
}

}  // namespace
}  // namespace pellan
