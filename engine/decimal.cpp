// Exact decimal arithmetic: sign, 96-bit mantissa, scale 0..28 (see decimal.h).
//
// Everything here is integer arithmetic. Sums, differences and products are formed
// exactly in a 192-bit integer and then fitted (`fit`): fraction digits are dropped,
// rounding half to even, until the scale is at most 28 and the mantissa at most 96
// bits. Division runs digit chunks in 128-bit integers, in 64-bit ones when they fit. Square root, logarithm and
// exponential use a small fixed-size multi-limb integer (`Big`) with binary fixed point
// (256 fraction bits) for ln/exp.
#include "engine/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace pellan {
namespace {

using u64 = std::uint64_t;

constexpr uint128 kMax = Decimal::max_mantissa;
constexpr int kMaxScale = Decimal::max_scale;

constexpr std::array<uint128, 39> kPow10 = [] {
    std::array<uint128, 39> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

constexpr u64 pow10_u64(int n) { return static_cast<u64>(kPow10[static_cast<std::size_t>(n)]); }  // n <= 19
constexpr uint128 pow10(int n) { return kPow10[static_cast<std::size_t>(n)]; }                    // n <= 38

// m ÷ d and its remainder, in one machine word when both fit one: most mantissas and divisors
// do, and a 128-bit division is a call into the compiler's library.
struct Quotient {
    uint128 quotient;
    uint128 remainder;
};
Quotient divide(uint128 m, uint128 d) {
    if ((m >> 64) == 0 && (d >> 64) == 0) {
        const u64 a = static_cast<u64>(m);
        const u64 b = static_cast<u64>(d);
        return {a / b, a % b};
    }
    return {m / d, m % d};
}

// ---------------------------------------------------------------------------------
// Fixed-size unsigned integer of L 64-bit limbs, little endian. Callers size L so that
// no operation overflows; the arithmetic is plain unsigned (wrapping, never UB).
template <int L>
struct Big {
    static_assert(L >= 2);
    std::array<u64, L> w{};

    static Big of(uint128 v) {
        Big b;
        b.w[0] = static_cast<u64>(v);
        b.w[1] = static_cast<u64>(v >> 64);
        return b;
    }
    static Big bit(int i) {
        Big b;
        b.set_bit(i);
        return b;
    }

    bool is_zero() const {
        for (u64 x : w)
            if (x != 0) return false;
        return true;
    }
    int bit_length() const {
        for (int i = L - 1; i >= 0; --i)
            if (w[i] != 0) return 64 * i + (64 - std::countl_zero(w[i]));
        return 0;
    }
    uint128 low128() const { return (uint128{w[1]} << 64) | w[0]; }
    bool test_bit(int i) const { return ((w[i / 64] >> (i % 64)) & 1) != 0; }
    void set_bit(int i) { w[i / 64] |= u64{1} << (i % 64); }

    // *this *= m; returns the carry out of the top limb.
    u64 mul_small(u64 m) {
        u64 carry = 0;
        for (int i = 0; i < L; ++i) {
            const uint128 t = static_cast<uint128>(w[i]) * m + carry;
            w[i] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        return carry;
    }
    // *this /= d; returns the remainder. A divisor below 2^32 keeps the running remainder below
    // it, so each limb is divided in two 64-bit halves instead of by a 128-bit division.
    u64 div_small(u64 d) {
        if (d < (u64{1} << 32)) {
            u64 rem = 0;
            for (int i = L - 1; i >= 0; --i) {
                const u64 high = (rem << 32) | (w[i] >> 32);
                const u64 low = ((high % d) << 32) | (w[i] & 0xFFFFFFFFu);
                w[i] = (high / d) << 32 | (low / d);
                rem = low % d;
            }
            return rem;
        }
        uint128 rem = 0;
        for (int i = L - 1; i >= 0; --i) {
            const uint128 cur = (rem << 64) | w[i];
            w[i] = static_cast<u64>(cur / d);
            rem = cur % d;
        }
        return static_cast<u64>(rem);
    }
    bool add(const Big& o) {
        u64 carry = 0;
        for (int i = 0; i < L; ++i) {
            const uint128 t = static_cast<uint128>(w[i]) + o.w[i] + carry;
            w[i] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        return carry != 0;
    }
    bool sub(const Big& o) {  // *this -= o; returns the borrow
        u64 borrow = 0;
        for (int i = 0; i < L; ++i) {
            const u64 a = w[i];
            const u64 b = o.w[i];
            const u64 d = a - b - borrow;
            borrow = (a < b || (a == b && borrow != 0)) ? 1 : 0;
            w[i] = d;
        }
        return borrow != 0;
    }
    void shl(int n) {
        if (n <= 0) return;
        const int limbs = n / 64;
        const int bits = n % 64;
        for (int i = L - 1; i >= 0; --i) {
            u64 v = 0;
            const int src = i - limbs;
            if (src >= 0) {
                v = w[src] << bits;
                if (bits != 0 && src >= 1) v |= w[src - 1] >> (64 - bits);
            }
            w[i] = v;
        }
    }
    void shr(int n) {
        if (n <= 0) return;
        const int limbs = n / 64;
        const int bits = n % 64;
        for (int i = 0; i < L; ++i) {
            u64 v = 0;
            const int src = i + limbs;
            if (src < L) {
                v = w[src] >> bits;
                if (bits != 0 && src + 1 < L) v |= w[src + 1] << (64 - bits);
            }
            w[i] = v;
        }
    }
    bool low_bits_nonzero(int n) const {  // any of the n lowest bits set
        const int limbs = n / 64;
        const int bits = n % 64;
        for (int i = 0; i < limbs && i < L; ++i)
            if (w[i] != 0) return true;
        return bits != 0 && limbs < L && (w[limbs] & ((u64{1} << bits) - 1)) != 0;
    }
};

template <int L>
int cmp(const Big<L>& a, const Big<L>& b) {
    for (int i = L - 1; i >= 0; --i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

template <int R, int L>
Big<R> resize(const Big<L>& a) {
    Big<R> r;
    for (int i = 0; i < R && i < L; ++i) r.w[i] = a.w[i];
    return r;
}

template <int A, int B>
Big<A + B> mul_big(const Big<A>& a, const Big<B>& b) {
    Big<A + B> r;
    for (int i = 0; i < A; ++i) {
        if (a.w[i] == 0) continue;
        u64 carry = 0;
        for (int j = 0; j < B; ++j) {
            const uint128 t = static_cast<uint128>(a.w[i]) * b.w[j] + r.w[i + j] + carry;
            r.w[i + j] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        r.w[i + B] = carry;
    }
    return r;
}

template <int L>
void mul_pow10(Big<L>& b, int n) {
    while (n > 0) {
        const int c = std::min(n, 19);
        b.mul_small(pow10_u64(c));
        n -= c;
    }
}

// Truncating division by 10^n, nine digits at a time so each step divides by words; returns
// whether the remainder was non-zero.
template <int L>
bool div_pow10(Big<L>& b, int n) {
    bool nonzero = false;
    while (n > 0) {
        const int c = std::min(n, 9);
        if (b.div_small(pow10_u64(c)) != 0) nonzero = true;
        n -= c;
    }
    return nonzero;
}

// Binary long division (used only by the transcendental functions).
template <int L>
void divmod(const Big<L>& n, const Big<L>& d, Big<L>& q, Big<L>& r) {
    q = Big<L>{};
    Big<L + 1> rr;
    const Big<L + 1> dd = resize<L + 1>(d);
    for (int i = n.bit_length() - 1; i >= 0; --i) {
        rr.shl(1);
        if (n.test_bit(i)) rr.w[0] |= 1;
        if (cmp(rr, dd) >= 0) {
            rr.sub(dd);
            q.set_bit(i);
        }
    }
    r = resize<L>(rr);
}

// floor(sqrt(n)) of an n below 2^290, and whether n is no perfect square. Two bits of n a
// step from the top: the root gains a bit each step and the remainder stays at most twice
// the root, so both fit 128 bits until the root passes 2^125 and go on in three limbs for
// the last steps (the root stays below 2^145).
Big<3> isqrt(const Big<5>& n, bool& inexact) {
    const auto pair_at = [&n](int i) { return (n.w[static_cast<std::size_t>(i / 32)] >> (2 * (i % 32))) & 3; };
    int i = (n.bit_length() + 1) / 2 - 1;
    uint128 root = 0;
    uint128 rest = 0;
    for (; i >= 0 && root < (uint128{1} << 125); --i) {
        rest = (rest << 2) | pair_at(i);
        const uint128 t = (root << 2) | 1;
        root <<= 1;
        if (rest >= t) {
            rest -= t;
            root |= 1;
        }
    }
    Big<3> r = Big<3>::of(root);
    Big<3> m = Big<3>::of(rest);
    for (; i >= 0; --i) {
        m.shl(2);
        m.w[0] |= pair_at(i);
        Big<3> t = r;
        t.shl(2);
        t.w[0] |= 1;
        r.shl(1);
        if (cmp(m, t) >= 0) {
            m.sub(t);
            r.w[0] |= 1;
        }
    }
    inexact = !m.is_zero();
    return r;
}

// ---------------------------------------------------------------------------------
// Fitting an exact value into a decimal.

struct Fit {
    bool ok = false;
    uint128 mantissa = 0;
    int scale = 0;
    bool inexact = false;
};

// Drops n > 0 low decimal digits of q; `digit` becomes the last digit dropped and
// `sticky` records whether anything below it (including the previous `digit`) was
// non-zero.
template <int L>
void drop_digits(Big<L>& q, int n, unsigned& digit, bool& sticky) {
    if (n <= 0) return;
    sticky = sticky || digit != 0;
    if (div_pow10(q, n - 1)) sticky = true;
    digit = static_cast<unsigned>(q.div_small(10));
}

bool round_up(unsigned digit, bool sticky, bool odd) {
    return digit > 5 || (digit == 5 && (sticky || odd));
}

// The value p / 10^s (plus a little more when `sticky`, which requires s > 28) as a
// decimal: the largest scale <= min(s, 28) whose half-even rounding fits 96 bits.
template <int L>
Fit fit(Big<L> p, int s, bool sticky) {
    unsigned digit = 0;
    int k = 0;  // digits dropped
    if (s > kMaxScale) {
        k = s - kMaxScale;
        drop_digits(p, k, digit, sticky);
    }
    const Big<L> big_max = Big<L>::of(kMax);
    if (cmp(p, big_max) > 0) {
        // A lower bound on the digits still to drop: p >= 2^(bits-1) and 2^96 > kMax.
        const int est = ((p.bit_length() - 97) * 77) >> 8;
        if (est > 0) {
            if (k + est > s) return {};
            drop_digits(p, est, digit, sticky);
            k += est;
        }
        while (cmp(p, big_max) > 0) {
            if (k >= s) return {};
            drop_digits(p, 1, digit, sticky);
            ++k;
        }
    }
    uint128 q = p.low128();
    for (;;) {
        const bool up = round_up(digit, sticky, (q & 1) != 0);
        if (!up || q < kMax) return {true, q + (up ? 1 : 0), s - k, digit != 0 || sticky};
        // q is the largest mantissa and rounds up: one digit fewer.
        if (k >= s) return {};
        sticky = sticky || digit != 0;
        digit = static_cast<unsigned>(q % 10);
        q /= 10;
        ++k;
    }
}

// Magnitude comparison of m1 / 10^s1 and m2 / 10^s2.
int cmp_magnitude(uint128 m1, int s1, uint128 m2, int s2) {
    if (s1 != s2) {
        const bool swap = s1 > s2;
        if (swap) {
            std::swap(m1, m2);
            std::swap(s1, s2);
        }
        const int d = s2 - s1;  // scale m1 up by 10^d
        int c;
        if (d <= 9) {
            const uint128 a = m1 * pow10(d);
            c = a < m2 ? -1 : (a > m2 ? 1 : 0);
        } else {
            Big<3> a = Big<3>::of(m1);
            mul_pow10(a, d);
            c = cmp(a, Big<3>::of(m2));
        }
        return swap ? -c : c;
    }
    return m1 < m2 ? -1 : (m1 > m2 ? 1 : 0);
}

struct Signed {
    bool ok = false;
    bool negative = false;
    uint128 mantissa = 0;
    int scale = 0;
};

Signed from_fit(const Fit& f, bool negative) { return {f.ok, negative, f.mantissa, f.scale}; }

// (-1)^an am / 10^as + (-1)^bn bm / 10^bs
Signed add_raw(bool an, uint128 am, int as, bool bn, uint128 bm, int bs) {
    if (as < bs) {
        std::swap(an, bn);
        std::swap(am, bm);
        std::swap(as, bs);
    }
    const int s = as;
    const int d = as - bs;  // b is scaled up by 10^d
    if (d <= 9) {           // bm * 10^9 < 2^126: everything fits 128 bits
        const uint128 bb = bm * pow10(d);
        if (an == bn) {
            const uint128 sum = am + bb;
            if (sum <= kMax) return {true, an, sum, s};
            return from_fit(fit(Big<3>::of(sum), s, false), an);
        }
        if (am >= bb) {
            const uint128 diff = am - bb;
            return {true, diff != 0 && an, diff, s};
        }
        const uint128 diff = bb - am;
        if (diff <= kMax) return {true, bn, diff, s};
        return from_fit(fit(Big<3>::of(diff), s, false), bn);
    }
    Big<3> a = Big<3>::of(am);
    Big<3> b = Big<3>::of(bm);
    mul_pow10(b, d);
    if (an == bn) {
        a.add(b);
        return from_fit(fit(a, s, false), an);
    }
    const int c = cmp(a, b);
    if (c == 0) return {true, false, 0, s};
    if (c > 0) {
        a.sub(b);
        return from_fit(fit(a, s, false), an);
    }
    b.sub(a);
    return from_fit(fit(b, s, false), bn);
}

Signed mul_raw(bool an, uint128 am, int as, bool bn, uint128 bm, int bs) {
    const bool neg = an != bn;
    const int s = as + bs;
    if ((am >> 64) == 0 && (bm >> 64) == 0) {
        const uint128 p = static_cast<uint128>(static_cast<u64>(am)) * static_cast<u64>(bm);
        if (p <= kMax && s <= kMaxScale) return {true, neg, p, s};
        return from_fit(fit(Big<3>::of(p), s, false), neg);
    }
    const Big<4> p = mul_big(Big<2>::of(am), Big<2>::of(bm));
    return from_fit(fit(resize<3>(p), s, false), neg);
}

// ---------------------------------------------------------------------------------
// Binary fixed point for ln / exp: value = mag / 2^256.

constexpr int kFracBits = 256;
using Fix = Big<8>;

struct SFix {
    bool negative = false;
    Fix mag;
};

Fix fmul(const Fix& a, const Fix& b) {
    Big<16> p = mul_big(a, b);
    p.shr(kFracBits);
    return resize<8>(p);
}

void add_to(SFix& acc, const SFix& v) {
    if (acc.negative == v.negative) {
        acc.mag.add(v.mag);
    } else if (cmp(acc.mag, v.mag) >= 0) {
        acc.mag.sub(v.mag);
    } else {
        Fix t = v.mag;
        t.sub(acc.mag);
        acc.mag = t;
        acc.negative = v.negative;
    }
}

// ln 2 = 2 atanh(1/3), computed once with 32 guard bits.
const Fix& ln2_fixed() {
    static const Fix value = [] {
        constexpr int guard = 32;
        Fix term = Fix::bit(kFracBits + guard);
        term.div_small(3);
        Fix sum;
        for (u64 n = 1; !term.is_zero(); n += 2) {
            Fix t = term;
            t.div_small(n);
            sum.add(t);
            term.div_small(9);
        }
        sum.shl(1);
        sum.shr(guard);
        return sum;
    }();
    return value;
}

// ln(m / 10^s) for m > 0.
SFix ln_fixed(uint128 m, int s) {
    const Fix M = Fix::of(m);
    Fix A = Fix::of(1);
    mul_pow10(A, s);
    // x = 2^e * P / Q with P / Q in (1/2, 2).
    const int e = M.bit_length() - A.bit_length();
    Fix P = M;
    Fix Q = A;
    if (e >= 0) {
        Q.shl(e);
    } else {
        P.shl(-e);
    }
    // ln(P/Q) = 2 atanh(u), u = (P - Q) / (P + Q), |u| < 1/3.
    const bool u_negative = cmp(P, Q) < 0;
    Fix num = u_negative ? Q : P;
    num.sub(u_negative ? P : Q);
    Fix den = P;
    den.add(Q);
    num.shl(kFracBits);
    Fix u, rem;
    divmod(num, den, u, rem);
    const Fix u2 = fmul(u, u);
    Fix sum = u;
    Fix term = u;
    for (u64 n = 3;; n += 2) {
        term = fmul(term, u2);
        if (term.is_zero()) break;
        Fix t = term;
        t.div_small(n);
        sum.add(t);
    }
    sum.shl(1);
    SFix result{u_negative, sum};
    if (result.mag.is_zero()) result.negative = false;
    if (e != 0) {
        Fix l = ln2_fixed();
        l.mul_small(static_cast<u64>(e < 0 ? -e : e));
        add_to(result, SFix{e < 0, l});
    }
    return result;
}

// exp(z) = 2^k * E / 2^256 with E in [2^256, 2^257). |z| must be below about 90.
Fix exp_fixed(const SFix& z, int& k) {
    const Fix& l = ln2_fixed();
    Fix q, rem;
    divmod(z.mag, l, q, rem);
    const int kk = static_cast<int>(q.w[0]);
    Fix r;
    if (!z.negative) {
        k = kk;
        r = rem;
    } else if (rem.is_zero()) {
        k = -kk;
    } else {
        k = -(kk + 1);
        r = l;
        r.sub(rem);
    }
    // r in [0, ln 2): Taylor series, all terms positive.
    Fix E = Fix::bit(kFracBits);
    Fix term = E;
    for (u64 n = 1;; ++n) {
        term = fmul(term, r);
        term.div_small(n);
        if (term.is_zero()) break;
        E.add(term);
    }
    return E;
}

}  // namespace

// ---------------------------------------------------------------------------------

Decimal Decimal::from_int(std::int64_t n) {
    const bool neg = n < 0;
    const u64 mag = neg ? u64{0} - static_cast<u64>(n) : static_cast<u64>(n);
    return Decimal(neg, mag, 0);
}

Decimal Decimal::from_uint(std::uint64_t n) { return Decimal(false, n, 0); }

std::optional<Decimal> Decimal::from_parts(bool negative, uint128 mantissa, int scale) {
    if (mantissa > kMax || scale < 0 || scale > kMaxScale) return std::nullopt;
    return Decimal(negative, mantissa, scale);
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    bool neg = false;
    if (i < n && text[i] == '-') {
        neg = true;
        ++i;
    }
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t int_begin = i;
    while (i < n && is_digit(text[i])) ++i;
    const std::size_t int_end = i;
    std::size_t frac_begin = i;
    std::size_t frac_end = i;
    if (i < n && text[i] == '.') {
        ++i;
        frac_begin = i;
        while (i < n && is_digit(text[i])) ++i;
        frac_end = i;
    }
    if (i != n || (int_end == int_begin && frac_end == frac_begin)) return std::nullopt;

    std::size_t k = int_begin;
    while (k < int_end && text[k] == '0') ++k;
    if (int_end - k > 29) return std::nullopt;
    uint128 m = 0;
    for (; k < int_end; ++k) m = m * 10 + static_cast<unsigned>(text[k] - '0');
    if (m > kMax) return std::nullopt;

    int scale = 0;
    std::size_t f = frac_begin;
    for (; f < frac_end && scale < kMaxScale; ++f) {
        const uint128 next = m * 10 + static_cast<unsigned>(text[f] - '0');
        if (next > kMax) break;
        m = next;
        ++scale;
    }
    if (f < frac_end) {  // digits that do not fit: round half to even
        const unsigned digit = static_cast<unsigned>(text[f] - '0');
        bool sticky = false;
        for (std::size_t g = f + 1; g < frac_end; ++g) {
            if (text[g] != '0') {
                sticky = true;
                break;
            }
        }
        if (round_up(digit, sticky, (m & 1) != 0)) {
            if (m < kMax) {
                ++m;
            } else {
                // The largest mantissa rounds up: keep one digit fewer. Its last digit
                // is 5 and what follows is non-zero, so it rounds up again.
                if (scale == 0) return std::nullopt;
                const unsigned d = static_cast<unsigned>(m % 10);
                m = m / 10 + (d >= 5 ? 1 : 0);
                --scale;
            }
        }
    }
    return Decimal(neg, m, scale);
}

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    if (a.mantissa() == 0 && b.mantissa() == 0) return std::strong_ordering::equal;
    const bool an = a.is_negative();
    const bool bn = b.is_negative();
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    int c = cmp_magnitude(a.mantissa(), a.scale_, b.mantissa(), b.scale_);
    if (an) c = -c;
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

DecimalResult Decimal::add(const Decimal& o) const {
    const Signed r = add_raw(negative_, mantissa(), scale_, o.negative_, o.mantissa(), o.scale_);
    if (!r.ok) return fail(DecimalError::overflow);
    return Decimal(r.negative, r.mantissa, r.scale);
}

DecimalResult Decimal::sub(const Decimal& o) const {
    const Signed r = add_raw(negative_, mantissa(), scale_, !o.negative_, o.mantissa(), o.scale_);
    if (!r.ok) return fail(DecimalError::overflow);
    return Decimal(r.negative, r.mantissa, r.scale);
}

DecimalResult Decimal::mul(const Decimal& o) const {
    const Signed r = mul_raw(negative_, mantissa(), scale_, o.negative_, o.mantissa(), o.scale_);
    if (!r.ok) return fail(DecimalError::overflow);
    return Decimal(r.negative, r.mantissa, r.scale);
}

DecimalResult Decimal::div(const Decimal& o) const {
    if (o.mantissa() == 0) return fail(DecimalError::division_by_zero);
    const bool neg = negative_ != o.negative_;
    if (mantissa() == 0) return Decimal(neg, 0, 0);
    const uint128 d = o.mantissa();
    // Invariant: |quotient| * 10^t = q + r / d, with r < d < 2^96.
    int t = scale_ - o.scale_;
    auto [q, r] = divide(mantissa(), d);

    // The result with its rounding decision; the largest mantissa rounding up keeps
    // one digit fewer (its last digit is 5 with a non-zero rest, so it rounds up).
    auto finish = [neg](uint128 qq, int tt, bool up) -> DecimalResult {
        if (!up) return Decimal(neg, qq, tt);
        if (qq < kMax) return Decimal(neg, qq + 1, tt);
        if (tt == 0) return fail(DecimalError::overflow);
        const unsigned digit = static_cast<unsigned>(qq % 10);
        return Decimal(neg, qq / 10 + (digit >= 5 ? 1 : 0), tt - 1);
    };

    while (t < 0) {  // a negative scale: the integer part is still to come
        const int k = std::min(-t, 9);
        const uint128 p = pow10(k);
        const Quotient next = divide(r * p, d);
        q = q * p + next.quotient;  // q <= kMax, so no overflow
        r = next.remainder;
        t += k;
        if (q > kMax) return fail(DecimalError::overflow);
    }
    while (r != 0 && t < kMaxScale) {  // more fraction digits, in chunks of up to 9
        const int k = std::min(kMaxScale - t, 9);
        const uint128 p = pow10(k);
        const Quotient next = divide(r * p, d);
        const uint128 q2 = q * p + next.quotient;
        const uint128 r2 = next.remainder;
        if (q2 <= kMax) {
            q = q2;
            r = r2;
            t += k;
            continue;
        }
        // Only j < k of the new digits fit; the rest decide the rounding.
        int j = k - 1;
        while (j > 0 && q2 / pow10(k - j) > kMax) --j;
        const uint128 pd = pow10(k - j);
        const uint128 qj = q2 / pd;
        const uint128 rest = q2 % pd;
        if (rest == 0 && r2 == 0) return Decimal(neg, qj, t + j).normalized();  // exact after all
        const bool up = 2 * rest > pd || (2 * rest == pd && (r2 != 0 || (qj & 1) != 0));
        return finish(qj, t + j, up);
    }
    if (r == 0) {  // exact: the shortest representation
        for (Quotient tens = divide(q, 10); t > 0 && tens.remainder == 0; tens = divide(q, 10)) {
            q = tens.quotient;
            --t;
        }
        return Decimal(neg, q, t);
    }
    const bool up = 2 * r > d || (2 * r == d && (q & 1) != 0);
    return finish(q, t, up);
}

DecimalResult Decimal::rem(const Decimal& o) const {
    if (o.mantissa() == 0) return fail(DecimalError::division_by_zero);
    const int s = std::max(scale_, o.scale_);
    uint128 r;
    if (scale_ >= o.scale_) {
        // |a| mod (|b| * 10^dd), both at scale s.
        const int dd = scale_ - o.scale_;
        uint128 b = o.mantissa();
        bool larger = false;
        for (int i = 0; i < dd; ++i) {
            b *= 10;  // b <= the mantissa before, so no overflow
            if (b > mantissa()) {
                larger = true;
                break;
            }
        }
        r = larger ? mantissa() : mantissa() % b;
    } else {
        // (|a| * 10^dd) mod |b|, by modular steps.
        int dd = o.scale_ - scale_;
        const uint128 b = o.mantissa();
        r = mantissa() % b;
        while (dd > 0 && r != 0) {
            const int k = std::min(dd, 9);
            r = (r * pow10(k)) % b;
            dd -= k;
        }
    }
    return Decimal(negative_, r, s);
}

Decimal Decimal::negated() const { return Decimal(!negative_, mantissa(), scale_); }

Decimal Decimal::abs() const { return Decimal(false, mantissa(), scale_); }

Decimal Decimal::trunc() const { return Decimal(negative_, divide(mantissa(), pow10(scale_)).quotient, 0); }

Decimal Decimal::fract() const { return Decimal(negative_, divide(mantissa(), pow10(scale_)).remainder, scale_); }

Decimal Decimal::floor() const {
    const auto [q, rest] = divide(mantissa(), pow10(scale_));
    const bool has_fraction = rest != 0;
    return Decimal(negative_, q + (negative_ && has_fraction ? 1 : 0), 0);
}

Decimal Decimal::ceil() const {
    const auto [q, rest] = divide(mantissa(), pow10(scale_));
    const bool has_fraction = rest != 0;
    return Decimal(negative_, q + (!negative_ && has_fraction ? 1 : 0), 0);
}

Decimal Decimal::round(std::uint32_t digits, Rounding mode) const {
    if (digits >= static_cast<std::uint32_t>(scale_)) return *this;
    const int k = scale_ - static_cast<int>(digits);
    const uint128 p = pow10(k);
    const auto [q, rest] = divide(mantissa(), p);
    const uint128 half = p / 2;
    const bool up = mode == Rounding::half_away_from_zero
                        ? rest >= half
                        : (rest > half || (rest == half && (q & 1) != 0));
    return Decimal(negative_, q + (up ? 1 : 0), static_cast<int>(digits));
}

Decimal Decimal::normalized() const {
    uint128 m = mantissa();
    int s = scale_;
    if (m == 0) return Decimal(negative_, 0, 0);
    for (Quotient tens = divide(m, 10); s > 0 && tens.remainder == 0; tens = divide(m, 10)) {
        m = tens.quotient;
        --s;
    }
    return Decimal(negative_, m, s);
}

std::string Decimal::to_string() const {
    char text[31];
    return std::string(text, write(text));
}

std::size_t Decimal::write(char* out) const {
    // Digits, least significant first, two at a time: the mantissa is below 10^29, so it
    // splits into a 64-bit high part below 10^10 and a low part below 10^19.
    static constexpr auto pairs = [] {
        std::array<char, 200> t{};
        for (std::size_t i = 0; i < 100; ++i) {
            t[2 * i] = static_cast<char>('0' + i % 10);
            t[2 * i + 1] = static_cast<char>('0' + i / 10);
        }
        return t;
    }();
    std::array<char, 40> digits;
    std::size_t count = 0;
    const auto put = [&digits, &count](u64 part, std::size_t at_least) {
        const std::size_t start = count;
        while (part >= 10) {
            const std::size_t two = 2 * static_cast<std::size_t>(part % 100);
            digits[count++] = pairs[two];
            digits[count++] = pairs[two + 1];
            part /= 100;
        }
        if (part != 0) digits[count++] = static_cast<char>('0' + part);
        while (count - start < at_least) digits[count++] = '0';
    };
    const u64 base = pow10_u64(19);
    if (high_ != 0 || low_ >= base) {
        put(static_cast<u64>(mantissa() % base), 19);
        put(static_cast<u64>(mantissa() / base), 0);
    } else {
        put(low_, 0);
    }
    const int n = static_cast<int>(std::max<std::size_t>(count, static_cast<std::size_t>(scale_) + 1));
    for (std::size_t i = count; i < static_cast<std::size_t>(n); ++i) digits[i] = '0';
    std::size_t length = 0;
    if (is_negative()) out[length++] = '-';
    for (int i = n - 1; i >= scale_; --i) out[length++] = digits[static_cast<std::size_t>(i)];
    if (scale_ > 0) {
        out[length++] = '.';
        for (int i = scale_ - 1; i >= 0; --i) out[length++] = digits[static_cast<std::size_t>(i)];
    }
    return length;
}

std::optional<std::int64_t> Decimal::to_int64() const {
    const uint128 q = divide(mantissa(), pow10(scale_)).quotient;
    constexpr uint128 limit = uint128{1} << 63;
    if (is_negative()) {
        if (q > limit) return std::nullopt;
        if (q == limit) return std::numeric_limits<std::int64_t>::min();
        return -static_cast<std::int64_t>(q);
    }
    if (q >= limit) return std::nullopt;
    return static_cast<std::int64_t>(q);
}

std::optional<Decimal> Decimal::sqrt() const {
    if (is_negative()) return std::nullopt;
    if (mantissa() == 0) return Decimal();
    // floor(sqrt(x) * 10^29) from the integer x * 10^58, then fitted like a product.
    Big<5> radicand = Big<5>::of(mantissa());  // below 2^289
    mul_pow10(radicand, 58 - scale_);
    bool inexact = false;
    const Big<3> root = isqrt(radicand, inexact);
    const Fit f = fit(root, 29, inexact);
    if (!f.ok) return std::nullopt;  // cannot happen: the root is below 2^48
    const Decimal r(false, f.mantissa, f.scale);
    return f.inexact ? r : r.normalized();
}

std::optional<Decimal> Decimal::pow(const Decimal& y) const {
    if (is_negative()) return std::nullopt;
    if (mantissa() == 0) return Decimal();
    if (y.mantissa() == 0) return from_int(1);
    const SFix lx = ln_fixed(mantissa(), scale_);
    if (lx.mag.is_zero()) return from_int(1);  // x == 1

    // z = y ln x. |ln x| < 2^7, so the product stays below 2^(256 + 7 + 96).
    SFix z{lx.negative != y.negative_, resize<8>(mul_big(lx.mag, Big<2>::of(y.mantissa())))};
    div_pow10(z.mag, y.scale_);
    Fix limit = Fix::of(67);  // e^67 > 2^96 and e^-67 < 10^-29
    limit.shl(kFracBits);
    if (cmp(z.mag, limit) > 0) {
        if (z.negative) return Decimal();
        return std::nullopt;
    }
    int k = 0;
    Fix e = exp_fixed(z, k);  // x^y = 2^k * e / 2^256
    // floor(x^y * 10^29) with a sticky bit, then fitted like a product.
    mul_pow10(e, 29);
    const int shift = kFracBits - k;  // k in [-97, 97]
    const bool sticky = e.low_bits_nonzero(shift);
    e.shr(shift);
    const Fit f = fit(e, 29, sticky);
    if (!f.ok) return std::nullopt;
    return Decimal(false, f.mantissa, f.scale).normalized();
}

}  // namespace pellan
