// Exact decimal numbers: a sign, a 96-bit unsigned mantissa and a scale of 0 to 28.
// 1.50 and 1.5 are distinct representations of one value. No floating point.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/result.h"

namespace pellan {

// -Wpedantic refuses the GNU 128-bit type unless marked as an extension.
__extension__ typedef unsigned __int128 uint128;
__extension__ typedef __int128 int128;

enum class DecimalError { overflow, division_by_zero };

enum class Rounding { half_away_from_zero, half_even };

class Decimal;
using DecimalResult = Result<Decimal, DecimalError>;

class Decimal {
public:
    static constexpr int max_scale = 28;
    static constexpr uint128 max_mantissa = (uint128{1} << 96) - 1;

    constexpr Decimal() = default;  // 0, scale 0

    static Decimal from_int(std::int64_t n);
    static Decimal from_uint(std::uint64_t n);
    // nullopt when the mantissa exceeds 96 bits or the scale exceeds 28.
    static std::optional<Decimal> from_parts(bool negative, uint128 mantissa, int scale);

    // ASCII digits with at most one '.', optionally led by '-'; at least one digit.
    // Keeps the scale of the text; excess fraction digits past 28 (or past what the
    // mantissa holds) are rounded half to even. nullopt when malformed or when the
    // integer part does not fit.
    static std::optional<Decimal> parse(std::string_view text);

    bool is_zero() const { return (low_ | high_) == 0; }
    bool is_negative() const { return negative_ && !is_zero(); }  // negative zero is not
    bool sign_bit() const { return negative_; }
    int scale() const { return scale_; }
    uint128 mantissa() const { return uint128{high_} << 64 | low_; }

    // Equal values compare equal whatever their scales (1.50 == 1.5, -0 == 0).
    friend bool operator==(const Decimal& a, const Decimal& b);
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
    bool same_representation(const Decimal& o) const {
        return negative_ == o.negative_ && low_ == o.low_ && high_ == o.high_ && scale_ == o.scale_;
    }

    // Sums, differences and products are exact when they fit; otherwise fraction digits
    // are dropped (half to even) until they fit; overflow when the integer part does not.
    DecimalResult add(const Decimal& o) const;
    DecimalResult sub(const Decimal& o) const;
    DecimalResult mul(const Decimal& o) const;
    // As many fraction digits as fit (at most 28), exact quotients exact; 1/3 ends in ...3.
    DecimalResult div(const Decimal& o) const;
    // Remainder of truncated division; its sign follows the dividend.
    DecimalResult rem(const Decimal& o) const;

    Decimal negated() const;
    Decimal abs() const;
    Decimal trunc() const;   // toward zero, scale 0
    Decimal fract() const;   // this - trunc(), keeps the scale
    Decimal floor() const;   // scale 0
    Decimal ceil() const;    // scale 0
    // Round to at most `digits` fraction digits (digits >= scale leaves it unchanged).
    Decimal round(std::uint32_t digits, Rounding mode) const;
    Decimal normalized() const;  // trailing fraction zeros removed; scale may become 0

    // Canonical text: "-" for a negative value, integer digits (at least "0"), then "."
    // and exactly `scale` fraction digits. Never an exponent.
    std::string to_string() const;
    // The same text written into `out`, which has room for its at most 31 bytes; its length.
    std::size_t write(char* out) const;

    // Truncates the fraction; nullopt when outside the range of int64.
    std::optional<std::int64_t> to_int64() const;

    // nullopt for a negative operand. Perfect squares come out exact; otherwise
    // correct to the last fraction digit kept (28 or as many as fit).
    std::optional<Decimal> sqrt() const;
    // exp(y * ln x) for x > 0, correct to at least 26 significant digits; x == 0 gives 0.
    // nullopt when x < 0 or the result does not fit.
    std::optional<Decimal> pow(const Decimal& y) const;

private:
    constexpr Decimal(bool negative, uint128 mantissa, int scale)
        : low_(static_cast<std::uint64_t>(mantissa)), high_(static_cast<std::uint32_t>(mantissa >> 64)),
          scale_(static_cast<std::uint8_t>(scale)), negative_(negative) {}

    // The 96-bit mantissa in two words rather than one 128-bit field: 16 bytes, not 32, in
    // every token, tree node and value.
    std::uint64_t low_ = 0;
    std::uint32_t high_ = 0;
    std::uint8_t scale_ = 0;
    bool negative_ = false;
};

}  // namespace pellan
