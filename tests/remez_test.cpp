// Filter design: the equiripple designs meet their band edges and ripple,
// the odd-symmetry types come out antisymmetric, bad requests are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "log.h"
#include "remez.h"

namespace {

// Evaluates the filter's frequency response directly at f, in cycles per sample, so 0.5 is half
// the sampling rate. Taking the absolute value removes the phase that the filter's delay adds.
double magnitude(const std::vector<double> &h, double f)
{
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); n++)
        sum += h[n] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n));
    return std::abs(sum);
}

struct Ripple {
    double pass = 0.0;   // largest |H - 1| in the passband
    double stop = 0.0;   // largest |H| in the stopband
};

Ripple measure(const std::vector<double> &h, double passEdge, double stopEdge)
{
    Ripple r;
    constexpr int POINTS = 4000;
    // The 4001 points are 0.000125 apart. Those between the two edges fall in the transition band
    // and count for neither ripple.
    for (int i = 0; i <= POINTS; i++) {
        const double f = 0.5 * i / POINTS;
        if (f <= passEdge)
            r.pass = std::max(r.pass, std::fabs(magnitude(h, f) - 1.0));
        else if (f >= stopEdge)
            r.stop = std::max(r.stop, magnitude(h, f));
    }
    // The band edges themselves, which the grid above may step over.
    r.pass = std::max(r.pass, std::fabs(magnitude(h, passEdge) - 1.0));
    r.stop = std::max(r.stop, magnitude(h, stopEdge));
    return r;
}

struct LowPassCase {
    const char *name;
    int taps;
    // Edges are fractions of the sampling rate. The weight says how much more a stopband error
    // counts than a passband error of the same size.
    double passEdge, stopEdge, stopWeight;
    // A linear deviation from gain 1, whereas the stopband limit below is an attenuation in
    // decibels, given as a positive number.
    double maxPassRipple;
    double minStopDb;
};

// The first is a small textbook design; the others are the prototypes the
// band-limited synthesiser asks for at 44,100 Hz (qualities 0, 1, 2, whose
// table row aims at 70 dB) and at 8,000 Hz (the table's last resort).
constexpr double FC44 = 0.475 * 44100 / 1808100;
// This works out to about 0.00212, so five times it puts the stopband edge of the last case near
// 0.0106.
constexpr double FC8 = 0.475 * 8000 / 1792000;
constexpr LowPassCase LOW_PASS[] = {
    {"textbook 31 taps", 31, 0.10, 0.20, 1.0, 0.002, 56.0},
    {"44100 Hz quality 0", 121, 5 * (FC44 - 0.0049), 5 * FC44, 90.0, 0.021, 72.5},
    {"44100 Hz quality 1", 161, 5 * (FC44 - 0.00345), 5 * FC44, 90.0, 0.022, 72.0},
    {"44100 Hz quality 2", 201, 5 * (FC44 - 0.00265), 5 * FC44, 90.0, 0.027, 70.0},
    {"8000 Hz", 241, 5 * (FC8 - 0.0012), 5 * FC8, 6.0, 0.077, 37.5},
};

// The largest weighted error of a Kaiser-windowed sinc with the same taps
// and bands, at the best of a range of window shapes. No filter of that
// length does better than the equiripple one.
double bestKaiserError(const LowPassCase &c)
{
    // The ideal cutoff is placed in the middle of the transition band.
    const double fc = (c.passEdge + c.stopEdge) / 2.0;
    const double m = (c.taps - 1) / 2.0;
    double best = 1e9;
    // Tries 25 shapes; beta 0 is the plain rectangular window.
    for (double beta = 0.0; beta <= 12.0; beta += 0.5) {
        std::vector<double> h(c.taps);
        double sum = 0.0;
        for (int n = 0; n < c.taps; n++) {
            const double x = n - m;
            // At the centre tap the formula would be 0 / 0, so its limit, 2 * fc, is used.
            const double sinc = x == 0.0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
            // Runs from -1 at the first tap to 1 at the last, which keeps the square root's
            // argument from going negative.
            const double r = 2.0 * n / (c.taps - 1) - 1.0;
            h[n] = sinc * std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, beta);
            sum += h[n];
        }
        // Scaling the taps to a sum of 1 makes the gain at frequency 0 exactly 1, up to rounding.
        for (double &v : h)
            v /= sum;
        const Ripple r = measure(h, c.passEdge, c.stopEdge);
        // The same measure the equiripple design minimises: the larger of the two errors once the
        // stopband one is weighted.
        best = std::min(best, std::max(r.pass, r.stop * c.stopWeight));
    }
    return best;
}

TEST(Remez, LowPassDesignsAreEquirippleAndMeetTheirBands)
{
    for (const LowPassCase &c : LOW_PASS) {
        SCOPED_TRACE(c.name);
        std::vector<double> h(c.taps);
        const double edges[4] = {0.0, c.passEdge, c.stopEdge, 0.5};
        const double desired[2] = {1.0, 0.0};
        const double weights[2] = {1.0, c.stopWeight};
        ASSERT_TRUE(REMEZ_Design(h.data(), c.taps, 2, edges, desired, weights, REMEZ_BANDPASS));

        for (int n = 0; n < c.taps / 2; n++)
            EXPECT_NEAR(h[n], h[c.taps - 1 - n], 1e-12) << "tap " << n;

        const Ripple r = measure(h, c.passEdge, c.stopEdge);
        EXPECT_LT(r.pass, c.maxPassRipple);
        // With weight 90 a passband ripple of 0.021 goes with a stopband ripple near 0.000233,
        // which is about -72.6 dB.
        EXPECT_LT(20.0 * std::log10(r.stop), -c.minStopDb);
        // Equiripple: the weighted errors of the two bands agree.
        EXPECT_NEAR(r.pass / (r.stop * c.stopWeight), 1.0, 0.05);
        // Frequency 0 lies in the passband, so its error cannot exceed the measured ripple; the
        // factor leaves room for rounding.
        EXPECT_NEAR(magnitude(h, 0.0), 1.0, r.pass * 1.001);
        EXPECT_LT(std::max(r.pass, r.stop * c.stopWeight), bestKaiserError(c));
    }
}

TEST(Remez, HilbertTransformerIsAntisymmetricWithFlatBand)
{
    constexpr int TAPS = 31;
    std::vector<double> h(TAPS);
    const double edges[2] = {0.05, 0.45};
    const double desired[1] = {1.0};
    const double weights[1] = {1.0};
    ASSERT_TRUE(REMEZ_Design(h.data(), TAPS, 1, edges, desired, weights, REMEZ_HILBERT));
    for (int n = 0; n < TAPS; n++)
        EXPECT_NEAR(h[n], -h[TAPS - 1 - n], 1e-12) << "tap " << n;
    // Antisymmetry makes the middle tap its own negative, so it has to be zero.
    EXPECT_NEAR(h[TAPS / 2], 0.0, 1e-12);
    for (double f = 0.05; f <= 0.45; f += 0.01)
        EXPECT_NEAR(magnitude(h, f), 1.0, 0.02) << "at " << f;
}

TEST(Remez, DifferentiatorRisesWithFrequency)
{
    // An even length is needed here: an antisymmetric filter with an odd number of taps has zero
    // gain at 0.5, where this band ends.
    constexpr int TAPS = 32;
    std::vector<double> h(TAPS);
    const double edges[2] = {0.0, 0.5};
    const double desired[1] = {1.0};
    const double weights[1] = {1.0};
    ASSERT_TRUE(REMEZ_Design(h.data(), TAPS, 1, edges, desired, weights, REMEZ_DIFFERENTIATOR));
    for (int n = 0; n < TAPS; n++)
        EXPECT_NEAR(h[n], -h[TAPS - 1 - n], 1e-12) << "tap " << n;
    // For this type the desired value 1.0 is a slope, so the gain at f should be f itself. The
    // tolerance grows with it: at 0.2 it is 0.003.
    for (double f : {0.05, 0.1, 0.2, 0.3, 0.4})
        EXPECT_NEAR(magnitude(h, f), f, 0.01 * f + 1e-3) << "at " << f;
}

TEST(Remez, RefusesRequestsThatCannotBeDesigned)
{
    struct Case {
        const char *name;
        int taps, bands;
        std::vector<double> edges, desired, weights;
        int type;
    };
    const Case cases[] = {
        {"too few taps", 2, 2, {0, 0.1, 0.2, 0.5}, {1, 0}, {1, 1}, REMEZ_BANDPASS},
        {"no band", 31, 0, {0, 0.5}, {1}, {1}, REMEZ_BANDPASS},
        {"falling edges", 31, 2, {0, 0.3, 0.2, 0.5}, {1, 0}, {1, 1}, REMEZ_BANDPASS},
        {"edge above 0.5", 31, 2, {0, 0.1, 0.2, 0.6}, {1, 0}, {1, 1}, REMEZ_BANDPASS},
        {"edge not a number", 31, 2, {0, NAN, 0.2, 0.5}, {1, 0}, {1, 1}, REMEZ_BANDPASS},
        {"zero weight", 31, 2, {0, 0.1, 0.2, 0.5}, {1, 0}, {1, 0}, REMEZ_BANDPASS},
        {"unknown type", 31, 2, {0, 0.1, 0.2, 0.5}, {1, 0}, {1, 1}, 7},
        {"bands too narrow", 61, 2, {0, 0.0001, 0.4999, 0.5}, {1, 0}, {1, 1}, REMEZ_BANDPASS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Log_Clear();
        // Filled with a value no design is expected to give, so h[0] still being 99 shows that the
        // refused request left it alone. The size is kept at one or more so that h[0] exists.
        std::vector<double> h(c.taps > 0 ? c.taps : 1, 99.0);
        EXPECT_FALSE(REMEZ_Design(h.data(), c.taps, c.bands, c.edges.data(), c.desired.data(),
                                  c.weights.data(), c.type));
        // A refusal has to leave a message in the log as well as return false; the log was cleared
        // for this case.
        EXPECT_NE(std::string(Log_buffer).find("Filter design"), std::string::npos);
        EXPECT_EQ(h[0], 99.0);
    }
}

} // namespace
