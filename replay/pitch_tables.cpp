// Pitch tables, generated once from their defining formulas in double precision and fixed here, so
// that every platform's math library yields the same pitches; a test recomputes every entry. The
// powers of two within an octave are computed exactly from a few fixed factors instead.
#include "replay/pitch_tables.h"

#include <cmath>
#include <cstring>

// truncate(|sin(2 x pos x 3.141592 / 64)| x 256) for pos 0..32.
const uint8_t VIBRATO_MAGNITUDE[33] = {
    0, 25, 49, 74, 97, 120, 142, 162, 181, 197, 212, 225, 236, 244, 251, 254,
    255, 254, 251, 244, 236, 225, 212, 197, 181, 162, 142, 120, 97, 74, 49, 25,
    0,
};

// truncate(sin(2 x pos x 3.141592f / 256.0f) x 64) for pos 0..255; the size build keeps the first
// quarter, pos 0..64 (see AutoVibratoSine).
const int8_t AUTO_VIBRATO_SINE[AUTO_VIBRATO_SINE_STORED] = {
    0, 1, 3, 4, 6, 7, 9, 10, 12, 14, 15, 17, 18, 20, 21, 23,
    24, 25, 27, 28, 30, 31, 32, 34, 35, 36, 38, 39, 40, 41, 42, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 54, 55, 56, 57, 57, 58,
    59, 59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 63, 63, 63, 63,
    63,
#ifndef XMSOLO_SMALL_PITCH_TABLES
        63, 63, 63, 63, 63, 63, 63, 62, 62, 62, 61, 61, 60, 60, 59,
    59, 58, 57, 57, 56, 55, 54, 54, 53, 52, 51, 50, 49, 48, 47, 46,
    45, 44, 42, 41, 40, 39, 38, 36, 35, 34, 32, 31, 30, 28, 27, 25,
    24, 23, 21, 20, 18, 17, 15, 14, 12, 10, 9, 7, 6, 4, 3, 1,
    0, -1, -3, -4, -6, -7, -9, -10, -12, -14, -15, -17, -18, -20, -21, -23,
    -24, -25, -27, -28, -30, -31, -32, -34, -35, -36, -38, -39, -40, -41, -42, -44,
    -45, -46, -47, -48, -49, -50, -51, -52, -53, -54, -54, -55, -56, -57, -57, -58,
    -59, -59, -60, -60, -61, -61, -62, -62, -62, -63, -63, -63, -63, -63, -63, -63,
    -63, -63, -63, -63, -63, -63, -63, -63, -62, -62, -62, -61, -61, -60, -60, -59,
    -59, -58, -57, -57, -56, -55, -54, -54, -53, -52, -51, -50, -49, -48, -47, -46,
    -45, -44, -42, -41, -40, -39, -38, -36, -35, -34, -32, -31, -30, -28, -27, -25,
    -24, -23, -21, -20, -18, -17, -15, -14, -12, -10, -9, -7, -6, -4, -3, -1,
#endif
};

namespace {

// 2^(k / 1536) is the product of two factors, 2^(a / 48) x 2^(b / 1536) for k = 32a + b, each held as
// the sum of two doubles (about 106 bits): 80 fixed factors in place of 1536 fixed powers.
struct DoubleDouble {
    double hi;
    double lo;  // |lo| at most half an ulp of hi
};

constexpr int32_t STEPS_PER_OCTAVE = 1536;
constexpr int32_t FINE_STEPS = 32;  // steps per coarse factor

// 2^(a / 48) for a 0..47.
constexpr DoubleDouble COARSE_POWERS[STEPS_PER_OCTAVE / FINE_STEPS] = {
    {0x1.0000000000000p+0, 0.0}, {0x1.03b93e39ddb43p+0, -0x1.e2f36958aea72p-54},
    {0x1.078059f4155d1p+0, -0x1.a5562c8305389p-55}, {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0f38f92d97963p+0, -0x1.a1a56647daf96p-55}, {0x1.132ae6324d3b1p+0, -0x1.520f03f571a72p-56},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55}, {0x1.1b3b08a10c5fbp+0, 0x1.e1f6255299c34p-54},
    {0x1.1f59ac3c7d6c0p+0, -0x1.4a0f1c3f06a03p-55}, {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.27c531c0696cap+0, 0x1.64b963dbb32dcp-54}, {0x1.2c1286bb3bcf3p+0, -0x1.9072ecb44d73fp-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55}, {0x1.34dd7b1e4399dp+0, 0x1.19414c35ebdeep-54},
    {0x1.395b92b10be1dp+0, -0x1.812084695269bp-54}, {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.428a2f98d728bp+0, -0x1.ddc22548ea41ep-56}, {0x1.473b326a66c19p+0, -0x1.c456ef7cd1d65p-54},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56}, {0x1.50d1e16019061p+0, -0x1.2222e884612e4p-54},
    {0x1.55b8108f0ec5ep+0, -0x1.b5c8a9cdde60ap-59}, {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5fbb6d1e0d6a8p+0, -0x1.7b08587ff8201p-56}, {0x1.64d92356280f5p+0, 0x1.ddd577dad0cb5p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54}, {0x1.6f4dfd42e841fp+0, 0x1.11b04a4eba1cbp-56},
    {0x1.74a5afdea020fp+0, 0x1.cd61ba4e664f9p-54}, {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7f910d768cfb0p+0, -0x1.92741a46d150ep-56}, {0x1.85254dad800abp+0, -0x1.38c73a639d64ap-55},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54}, {0x1.908c6e311553ep+0, -0x1.8f12f9f96cdc6p-54},
    {0x1.965fea53d6e3dp+0, -0x1.f53e999952f09p-54}, {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a248487c197b8p+0, 0x1.58e828770a55bp-54}, {0x1.a85dcd3dfd5b5p+0, 0x1.e101bb68233d6p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54}, {0x1.b4cd21de8773ap+0, 0x1.b94187a8c9d1dp-56},
    {0x1.bb279bae0702dp+0, -0x1.7e1396aa85af7p-54}, {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c823e074ec129p+0, 0x1.1a8989b3b55eap-54}, {0x1.cec65ce34ab6bp+0, -0x1.48b8e37c85da0p-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55}, {0x1.dc55cf3825611p+0, -0x1.6e9c18a1ef7c2p-55},
    {0x1.e3437e7101344p+0, -0x1.21ad4e80400a1p-54}, {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.f16ca2748c5b4p+0, 0x1.3951a329001fap-56}, {0x1.f8a8d8c60f8b0p+0, -0x1.e3ee4df35b06cp-56},
};

// 2^(b / 1536) for b 0..31.
constexpr DoubleDouble FINE_POWERS[FINE_STEPS] = {
    {0x1.0000000000000p+0, 0.0}, {0x1.001d94b961254p+0, -0x1.8b1902c00accap-54},
    {0x1.003b2cddcab15p+0, 0x1.29ba58b424986p-54}, {0x1.0058c86da1c0ap+0, -0x1.5e00e62d6b30dp-56},
    {0x1.007667694b7b1p+0, 0x1.37d8ddc461d98p-54}, {0x1.009409d12d146p+0, 0x1.3169dd3b0034ap-54},
    {0x1.00b1afa5abcbfp+0, -0x1.4f6b2a7609f71p-55}, {0x1.00cf58e72ceccp+0, 0x1.7c02850a1d214p-57},
    {0x1.00ed059615cdap+0, 0x1.50843883e1145p-54}, {0x1.010ab5b2cbd11p+0, 0x1.c1d0660524e08p-54},
    {0x1.0128693db4655p+0, -0x1.b2868e7acf9c4p-54}, {0x1.0146203735042p+0, 0x1.d7d104aba719ap-54},
    {0x1.0163da9fb3335p+0, 0x1.b61299ab8cdb7p-54}, {0x1.0181987794844p+0, -0x1.fae5c18c8ee52p-54},
    {0x1.019f59bf3e93fp+0, -0x1.ffdaa30dd59bfp-54}, {0x1.01bd1e77170b4p+0, 0x1.5e7626621eb5bp-56},
    {0x1.01dae69f839eep+0, -0x1.e04a9afe0317dp-56}, {0x1.01f8b238ea0f2p+0, -0x1.cfa0c05d7ae82p-54},
    {0x1.02168143b0281p+0, -0x1.2bf310fc54eb6p-55}, {0x1.023453c03bc1ap+0, -0x1.c29c148ebc043p-55},
    {0x1.025229aef2bf7p+0, -0x1.a01697b2ce901p-54}, {0x1.027003103b10ep+0, -0x1.082ef51b61d7ep-56},
    {0x1.028ddfe47ab13p+0, -0x1.84549dcedfdddp-56}, {0x1.02abc02c17a75p+0, 0x1.2ba30f285cb9cp-55},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56}, {0x1.02e78b1701ebfp+0, 0x1.fa0c9d17c27e4p-55},
    {0x1.030575bb1b836p+0, -0x1.ee14fb2056890p-56}, {0x1.032363d42b027p+0, 0x1.fea8d61ed6016p-54},
    {0x1.0341556296ab4p+0, -0x1.04d6f8d3aa8e9p-54}, {0x1.035f4a66c4cb7p+0, 0x1.41f65c8372560p-54},
    {0x1.037d42e11bbccp+0, 0x1.56811eeade11ap-57}, {0x1.039b3ed201e49p+0, -0x1.6b47e8484772cp-59},
};

// ln(2) / 1536.
constexpr double LN2_PER_STEP = 0x1.d9303fea2f7eap-12;

// 2^27 + 1: splits a double into two halves whose products are exact.
constexpr double DEKKER_SPLIT = 134217729.0;

// The exact product a x b as hi + lo (hi the rounded product), without a fused multiply-add.
DoubleDouble ExactProduct(double a, double b) {
    const double p = a * b;
    const double as = DEKKER_SPLIT * a;
    const double aHi = as - (as - a);
    const double aLo = a - aHi;
    const double bs = DEKKER_SPLIT * b;
    const double bHi = bs - (bs - b);
    const double bLo = b - bHi;
    return {p, ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo};
}

// The one power whose exact value lies so close above the midpoint between two doubles (0.0011 of
// their distance) that the computation the pitches were first fixed with rounded it down; it stays
// so, as the output depends on it.
constexpr int32_t ROUNDED_DOWN_STEP = 464;

#ifdef XMSOLO_SMALL_PITCH_TABLES
// The size build keeps only the factors whose index is a power of two, 2^(2^i / 48) and
// 2^(2^i / 1536), and multiplies together those the index has bits for. Each product keeps about
// 104 bits, so a factor lies within 2^-98 of the tabled one, far closer than any power lies to a
// rounding midpoint (2^-62 relative): the powers come out the same.
constexpr DoubleDouble COARSE_FACTORS[] = {COARSE_POWERS[1], COARSE_POWERS[2], COARSE_POWERS[4],
                                           COARSE_POWERS[8], COARSE_POWERS[16], COARSE_POWERS[32]};
constexpr DoubleDouble FINE_FACTORS[] = {FINE_POWERS[1], FINE_POWERS[2], FINE_POWERS[4], FINE_POWERS[8],
                                         FINE_POWERS[16]};

DoubleDouble Product(const DoubleDouble& a, const DoubleDouble& b) {
    const DoubleDouble p = ExactProduct(a.hi, b.hi);
    const double lo = p.lo + (a.hi * b.lo + a.lo * b.hi);
    const double hi = p.hi + lo;
    return {hi, lo - (hi - p.hi)};
}

template <unsigned Count>
DoubleDouble Factor(const DoubleDouble (&factors)[Count], int32_t index) {
    DoubleDouble power{1.0, 0.0};
    for (unsigned i = 0; i < Count; ++i)
        if ((index >> i) & 1) power = Product(power, factors[i]);
    return power;
}
#endif

}  // namespace

double OctavePower(int32_t k) {
#ifdef XMSOLO_SMALL_PITCH_TABLES
    const DoubleDouble coarse = Factor(COARSE_FACTORS, k / FINE_STEPS);
    const DoubleDouble fine = Factor(FINE_FACTORS, k % FINE_STEPS);
#else
    const DoubleDouble coarse = COARSE_POWERS[k / FINE_STEPS];
    const DoubleDouble fine = FINE_POWERS[k % FINE_STEPS];
#endif
    const DoubleDouble product = ExactProduct(coarse.hi, fine.hi);
    double tail = product.lo + (coarse.hi * fine.lo + coarse.lo * fine.hi);
    // The powers are those of the rounded exponent k / 1536.0, which lies off k / 1536 by d; then
    // 2^(k / 1536 + d) = 2^(k / 1536) x (1 + d ln 2) to far below one rounding.
    const double exponent = static_cast<double>(k) / STEPS_PER_OCTAVE;
    const DoubleDouble scaled = ExactProduct(exponent, STEPS_PER_OCTAVE);
    const double offSteps = (scaled.hi - k) + scaled.lo;  // d x 1536, exact up to its last rounding
    tail += product.hi * (offSteps * LN2_PER_STEP);
    // One rounding of a value within about 2^-104 of the exact power: the nearest double, since no
    // power lies nearer than 2^-10 of an ulp to a midpoint.
    double power = product.hi + tail;
    if (k == ROUNDED_DOWN_STEP) {
        uint64_t bits;
        std::memcpy(&bits, &power, sizeof bits);
        bits -= 1;
        std::memcpy(&power, &bits, sizeof power);
    }
    return power;
}

namespace {

// The farthest octave either way whose power is computed; farther ones are infinite or zero.
constexpr int64_t FARTHEST_OCTAVE = 1100;

// Inlined at each call below, so that a constant step size turns the divisions into multiplications.
__attribute__((always_inline)) inline double PowerOfTwoStepsWith(int64_t steps, int32_t stepsPerOctave) {
    // Beyond these octaves the result is infinite or zero; within them the steps fit 32 bits, whose
    // division needs no library routine.
    if (steps >= (FARTHEST_OCTAVE + 1) * int64_t{stepsPerOctave}) return INFINITY;
    if (steps < -FARTHEST_OCTAVE * int64_t{stepsPerOctave}) return 0.0;
    const int32_t near = static_cast<int32_t>(steps);
    int32_t octave = near / stepsPerOctave;
    int32_t rest = near % stepsPerOctave;
    if (rest < 0) {
        rest += stepsPerOctave;
        octave -= 1;
    }
    const double power = OctavePower(rest * (STEPS_PER_OCTAVE / stepsPerOctave));
    // Within the normal exponents 2^octave is itself a double, and multiplying by it rounds once, as
    // ldexp does; it is just cheaper than the library call, which only the extremes still need.
    if (octave >= -1022 && octave <= 1023) {
        const uint64_t bits = static_cast<uint64_t>(octave + 1023) << 52;
        double scale;
        std::memcpy(&scale, &bits, sizeof scale);
        return power * scale;
    }
    return std::ldexp(power, static_cast<int>(octave));
}

}  // namespace

double PowerOfTwoSteps(int64_t steps, int32_t stepsPerOctave) {
    // Only the two step sizes the pitch rules use, each with constant divisions (no general 64-bit
    // division routine is needed).
    return stepsPerOctave == 768 ? PowerOfTwoStepsWith(steps, 768) : PowerOfTwoStepsWith(steps, STEPS_PER_OCTAVE);
}
