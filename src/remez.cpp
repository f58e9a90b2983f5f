// The Parks-McClellan exchange as McClellan, Parks and Rabiner published it:
// the error is equalised over a dense grid by moving r + 1 extremal
// frequencies until their errors agree, and the taps come from sampling the
// final response.
#include "remez.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "log.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr double PI2 = 2.0 * std::numbers::pi;

enum class Symmetry { Positive, Negative };

struct Work {
    int r = 0;               // cosine terms
    std::vector<double> grid, desired, weight, error;
    std::vector<int> ext;    // r + 1 extremal grid indices
    std::vector<double> ad, x, y;
};

// The grid covers each band with points delf apart, its last point moved onto
// the upper edge. Odd symmetry has a zero response at 0 (and at 0.5 for an
// odd tap count), so those points are left out.
bool buildGrid(Work &w, int count, int bands, const double *edges, const double *desired,
               const double *weights, int type, Symmetry symmetry)
{
    const double delf = 0.5 / (REMEZ_GRID_DENSITY * w.r);
    for (int band = 0; band < bands; band++) {
        double lowf = edges[2 * band];
        const double highf = edges[2 * band + 1];
        if (band == 0 && symmetry == Symmetry::Negative && lowf < delf)
            lowf = delf;
        int points = static_cast<int>(2.0 * REMEZ_GRID_DENSITY * w.r * (highf - lowf) + 0.5);
        if (points < 1)
            points = 1;
        for (int i = 0; i < points; i++) {
            const double f = i == points - 1 ? highf : lowf + i * delf;
            double d = desired[band];
            double wt = weights[band];
            if (type == REMEZ_DIFFERENTIATOR) {
                d *= f;
                if (desired[band] > 0.0001 && f > 0.0)
                    wt /= f;
            }
            w.grid.push_back(f);
            w.desired.push_back(d);
            w.weight.push_back(wt);
        }
    }
    if (symmetry == Symmetry::Negative && w.grid.back() > 0.5 - delf) {
        if (count % 2) {
            w.grid.pop_back();
            w.desired.pop_back();
            w.weight.pop_back();
        } else {
            w.grid.back() = 0.5 - delf;
        }
    }
    return static_cast<int>(w.grid.size()) > w.r;
}

// Lagrange interpolation weights, the deviation delta and the values the
// response takes at the extremal frequencies.
void calcParms(Work &w)
{
    const int r = w.r;
    for (int i = 0; i <= r; i++)
        w.x[i] = std::cos(PI2 * w.grid[w.ext[i]]);
    // Striding through the factors keeps the product away from overflow and
    // underflow when r is large.
    const int ld = (r - 1) / 15 + 1;
    for (int i = 0; i <= r; i++) {
        double denom = 1.0;
        const double xi = w.x[i];
        for (int j = 0; j < ld; j++)
            for (int k = j; k <= r; k += ld)
                if (k != i)
                    denom *= 2.0 * (xi - w.x[k]);
        if (std::fabs(denom) < 0.00001)
            denom = 0.00001;
        w.ad[i] = 1.0 / denom;
    }
    double numer = 0.0, denom = 0.0, sign = 1.0;
    for (int i = 0; i <= r; i++) {
        numer += w.ad[i] * w.desired[w.ext[i]];
        denom += sign * w.ad[i] / w.weight[w.ext[i]];
        sign = -sign;
    }
    const double delta = numer / denom;
    sign = 1.0;
    for (int i = 0; i <= r; i++) {
        w.y[i] = w.desired[w.ext[i]] - sign * delta / w.weight[w.ext[i]];
        sign = -sign;
    }
}

// The response at `freq` by the barycentric form of the interpolation.
double computeA(const Work &w, double freq)
{
    const double xc = std::cos(PI2 * freq);
    double numer = 0.0, denom = 0.0;
    for (int i = 0; i <= w.r; i++) {
        double c = xc - w.x[i];
        if (std::fabs(c) < 1.0e-7)
            return w.y[i];
        c = w.ad[i] / c;
        denom += c;
        numer += c * w.y[i];
    }
    return numer / denom;
}

void calcError(Work &w)
{
    for (std::size_t i = 0; i < w.grid.size(); i++)
        w.error[i] = w.weight[i] * (w.desired[i] - computeA(w, w.grid[i]));
}

// New extremal set: every local extremum of the error, reduced to an
// alternating sequence (of two neighbours with the same sign the larger
// stays) and then trimmed from the ends, the smaller end first. False when
// fewer than r + 1 remain, in which case the old set is kept.
bool search(Work &w)
{
    const std::vector<double> &e = w.error;
    const int n = static_cast<int>(e.size());
    std::vector<int> found;
    found.reserve(n);
    if ((e[0] > 0.0 && e[0] > e[1]) || (e[0] < 0.0 && e[0] < e[1]))
        found.push_back(0);
    for (int i = 1; i < n - 1; i++)
        if ((e[i] >= e[i - 1] && e[i] > e[i + 1] && e[i] > 0.0) ||
            (e[i] <= e[i - 1] && e[i] < e[i + 1] && e[i] < 0.0))
            found.push_back(i);
    const int last = n - 1;
    if ((e[last] > 0.0 && e[last] > e[last - 1]) || (e[last] < 0.0 && e[last] < e[last - 1]))
        found.push_back(last);

    std::vector<int> alternating;
    alternating.reserve(found.size());
    for (int i : found) {
        if (!alternating.empty() && (e[alternating.back()] > 0.0) == (e[i] > 0.0)) {
            if (std::fabs(e[i]) > std::fabs(e[alternating.back()]))
                alternating.back() = i;
            continue;
        }
        alternating.push_back(i);
    }
    std::size_t first = 0, end = alternating.size();
    while (end - first > static_cast<std::size_t>(w.r + 1)) {
        if (std::fabs(e[alternating[end - 1]]) < std::fabs(e[alternating[first]]))
            end--;
        else
            first++;
    }
    if (end - first < static_cast<std::size_t>(w.r + 1))
        return false;
    for (int i = 0; i <= w.r; i++)
        w.ext[i] = alternating[first + i];
    return true;
}

bool converged(const Work &w)
{
    double lo = std::fabs(w.error[w.ext[0]]), hi = lo;
    for (int i = 1; i <= w.r; i++) {
        const double c = std::fabs(w.error[w.ext[i]]);
        lo = c < lo ? c : lo;
        hi = c > hi ? c : hi;
    }
    return hi == 0.0 || (hi - lo) / hi < 0.0001;
}

// Taps from N / 2 + 1 samples of the amplitude response.
void frequencySample(int count, const std::vector<double> &a, double *h, Symmetry symmetry)
{
    const double m = (count - 1.0) / 2.0;
    for (int n = 0; n < count; n++) {
        const double x = PI2 * (n - m) / count;
        double val;
        if (symmetry == Symmetry::Positive) {
            val = a[0];
            const int top = count % 2 ? static_cast<int>(m) : count / 2 - 1;
            for (int k = 1; k <= top; k++)
                val += 2.0 * a[k] * std::cos(x * k);
        } else {
            val = count % 2 ? 0.0 : a[count / 2] * std::sin(PI * (n - m));
            const int top = count % 2 ? static_cast<int>(m) : count / 2 - 1;
            for (int k = 1; k <= top; k++)
                val += 2.0 * a[k] * std::sin(x * k);
        }
        h[n] = val / count;
    }
}

} // namespace

bool REMEZ_Design(double *taps, int count, int bands, const double *edges,
                  const double *desired, const double *weights, int type)
{
    if (!taps || !edges || !desired || !weights || count < 3 || bands < 1) {
        Log_Print("Filter design: %d taps in %d bands cannot be designed", count, bands);
        return false;
    }
    if (type != REMEZ_BANDPASS && type != REMEZ_DIFFERENTIATOR && type != REMEZ_HILBERT) {
        Log_Print("Filter design: unknown filter type %d", type);
        return false;
    }
    for (int i = 0; i < 2 * bands; i++) {
        if (!(edges[i] >= 0.0 && edges[i] <= 0.5) || (i > 0 && edges[i] < edges[i - 1])) {
            Log_Print("Filter design: band edges must rise from 0 to 0.5");
            return false;
        }
    }
    for (int i = 0; i < bands; i++) {
        if (!(weights[i] > 0.0)) {
            Log_Print("Filter design: band %d has no positive weight", i + 1);
            return false;
        }
    }

    const Symmetry symmetry = type == REMEZ_BANDPASS ? Symmetry::Positive : Symmetry::Negative;
    Work w;
    w.r = count / 2;
    if (count % 2 && symmetry == Symmetry::Positive)
        w.r++;
    if (!buildGrid(w, count, bands, edges, desired, weights, type, symmetry)) {
        Log_Print("Filter design: the bands are too narrow for %d taps", count);
        return false;
    }
    const int gridSize = static_cast<int>(w.grid.size());
    w.error.assign(gridSize, 0.0);
    w.ext.assign(w.r + 1, 0);
    w.ad.assign(w.r + 1, 0.0);
    w.x.assign(w.r + 1, 0.0);
    w.y.assign(w.r + 1, 0.0);
    for (int i = 0; i <= w.r; i++)
        w.ext[i] = static_cast<int>(static_cast<long long>(i) * (gridSize - 1) / w.r);

    // Every type becomes a plain cosine approximation with a factor taken
    // out of the desired response and put into the weight.
    for (int i = 0; i < gridSize; i++) {
        double c = 1.0;
        if (symmetry == Symmetry::Positive) {
            if (count % 2 == 0)
                c = std::cos(PI * w.grid[i]);
        } else {
            c = count % 2 ? std::sin(PI2 * w.grid[i]) : std::sin(PI * w.grid[i]);
        }
        if (c != 1.0) {
            w.desired[i] /= c;
            w.weight[i] *= c;
        }
    }

    int iteration = 0;
    for (; iteration < REMEZ_MAX_ITERATIONS; iteration++) {
        calcParms(w);
        calcError(w);
        if (!search(w))
            break;
        if (converged(w))
            break;
    }
    if (iteration == REMEZ_MAX_ITERATIONS)
        std::fputs("src/remez: reached maximum iteration count. Results may be bad.\n", stderr);
    calcParms(w);

    std::vector<double> a(count / 2 + 1);
    for (int i = 0; i <= count / 2; i++) {
        double c;
        if (symmetry == Symmetry::Positive)
            c = count % 2 ? 1.0 : std::cos(PI * i / count);
        else
            c = count % 2 ? std::sin(PI2 * i / count) : std::sin(PI * i / count);
        a[i] = computeA(w, static_cast<double>(i) / count) * c;
    }
    frequencySample(count, a, taps, symmetry);
    return true;
}
