#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/** The design of the four built-in cabinet responses written to dsp/CabIRTables.h by
    tools/gen_cab_irs.cpp. Standard library only, so the tests can re-run it and check
    that the committed tables are exactly what this code produces.

    Each response starts as a shaped model of a close-miked cabinet at 48 kHz: a slow
    negative "body" lump (the low end, and where the inverted DC gain comes from) plus a
    decaying presence ring whose half period puts the fixed negative and positive peaks
    where they belong. The taps are then found by a least-squares fit to that model,
    with penalties on energy above about 6 kHz, on roughness and on anything left in
    the last taps, under the hard constraints every table must meet: the fixed leading
    taps, the two fixed peaks (and no other tap near them), zero last tap, the stated
    tap sum and an energy (sum of squares) equal to the tap count. The fit with a fixed sum and a fixed energy is a
    least-squares problem on a sphere, solved exactly (eigen-decomposition plus a
    one-dimensional search for the multiplier). Everything runs in double precision and
    is deterministic; the taps are rounded to float only at the end. */
namespace cabdesign
{
constexpr double kDesignRate = 48000.0; // the rate the responses are made for (Hz)
constexpr double kPi = 3.14159265358979323846;

/** A smooth one-sided lump: zero before `start`, rises as sin^shape to 1 over `rise`
    samples, then falls like a hyperbolic secant with time constant `fall` samples. */
struct Lump
{
    double start = 0.0;
    double rise = 1.0;
    double shape = 2.0;
    double fall = 1.0;

    double at (double n) const
    {
        const double x = n - start;

        if (x <= 0.0)
            return 0.0;

        if (x < rise)
            return std::pow (std::sin (0.5 * kPi * x / rise), shape);

        return 1.0 / std::cosh ((x - rise) / fall);
    }
};

/** What one table must satisfy, and the model it is fitted to. */
struct TableRecipe
{
    const char* tableName;   // name of the tap array
    const char* dataName;    // name of its CabIRData descriptor
    const char* displayName; // the row's name in the cabinet menu
    int numTaps;
    float gain;              // linear output gain of the row
    float firstTaps[6];      // taps 0 ... 5, kept exactly
    int minIndex;            // the most negative tap ...
    float minValue;          // ... and its value
    int maxIndex;            // the largest positive tap ...
    float maxValue;          // ... and its value
    double tapSum;           // sum of the taps (the DC gain before `gain`)

    Lump body;               // envelope of the negative low-frequency lump
    Lump presence;           // envelope of the presence ring
    double presenceHz;       // frequency of the presence ring at kDesignRate
    int tailTaps;            // the last taps, over which the response must die away
};

/** Weights of the fit: closeness to the model, energy above the cabinet's top end,
    second-difference roughness, and leftover level in the tail. */
struct FitWeights
{
    double model = 1.0;
    double highBand = 60.0;
    double highBandStartHz = 5500.0; // the penalty ramps up from here ...
    double highBandFullHz = 8000.0;  // ... to full weight here
    double roughness = 0.05;
    double tail = 40.0;
};

/** No other tap may come within this fraction of either fixed peak. Where the fit
    would pass that bound, the tap is held on it and the fit is run again, so a peak's
    neighbour can end up exactly on the margin (a peak that falls between two taps). */
constexpr double kPeakMargin = 0.01;

/** The four tables in menu order. Per row: names, tap count and gain, then the shape
    every table is documented to have (first six taps, the most negative and largest
    positive tap, the tap sum), then this design's model: body lump, presence envelope,
    ring frequency and tail length. The ring's half period is about the distance
    between the two peaks (Mesa 212: 10 taps, 2.4 kHz; Thrash: 7, 3.43 kHz; Death
    Metal: 13, 1.85 kHz); the 64-tap Mesa-ish rings a little lower than its 6 taps
    would give (3.5 kHz instead of 4 kHz) to keep its presence inside the low kHz. */
inline const std::vector<TableRecipe>& tableRecipes()
{
    static const std::vector<TableRecipe> recipes {
        { "MesaIsh", "MesaIsh_Data", "Mesa-ish 4x12 (mono)", 64, 0.1f,
          { 0.0f, 0.0146584f, 0.123869f, 0.419522f, 0.863153f, 1.21127f },
          11, -2.75805f, 5, 1.21127f, -33.6708,
          { 2.0, 8.0, 2.0, 14.0 }, { 0.0, 6.0, 2.0, 8.0 }, 3500.0, 12 },
        { "Mesa_212_V30_Mix", "Mesa_212_V30_Mix_Data", "Mesa 212 V30 Mix (mono)", 128, 0.05f,
          { 0.0f, 0.00383351f, 0.0344338f, 0.108075f, 0.213096f, 0.331f },
          54, -2.62996f, 64, 1.10997f, -63.0476,
          { 6.0, 40.0, 1.0, 8.0 }, { 48.0, 6.0, 2.0, 12.0 }, 2400.0, 24 },
        { "Sepultura_Arise_128", "Sepultura_128_Data", "Thrash V30 (mono)", 128, 0.1f,
          { 0.0f, 0.00292801f, 0.018603f, 0.048142f, 0.0762779f, 0.0742748f },
          47, -3.51203f, 40, 2.53203f, -12.5405,
          { 10.0, 38.0, 2.0, 14.0 }, { 0.0, 44.0, 3.0, 12.0 }, 48000.0 / 14.0, 24 },
        { "Carcass_Celestion_V30_SM7B_3", "Carcass_Celestion_Data", "Death Metal V30 SM7B (mono)", 128, 0.05f,
          { 0.0f, 0.00318882f, 0.0280721f, 0.0986048f, 0.210265f, 0.306536f },
          58, -3.11832f, 45, 1.84363f, -53.3288,
          { 44.0, 14.0, 1.0, 14.0 }, { -10.0, 55.0, 2.0, 14.0 }, 48000.0 / 26.0, 24 },
    };
    return recipes;
}

//==============================================================================
/** Eigen-decomposition of a symmetric matrix (row-major, n x n) by cyclic Jacobi
    rotations: on return `a` holds the eigenvalues on its diagonal and `v` the
    eigenvectors in its columns. */
inline void symmetricEigen (std::vector<double>& a, std::vector<double>& v, int n)
{
    v.assign ((size_t) (n * n), 0.0);

    for (int i = 0; i < n; ++i)
        v[(size_t) (i * n + i)] = 1.0;

    auto at = [n] (std::vector<double>& m, int r, int c) -> double& { return m[(size_t) (r * n + c)]; };

    for (int sweep = 0; sweep < 100; ++sweep)
    {
        double offDiagonal = 0.0, diagonal = 0.0;

        for (int r = 0; r < n; ++r)
        {
            diagonal += at (a, r, r) * at (a, r, r);

            for (int c = r + 1; c < n; ++c)
                offDiagonal += at (a, r, c) * at (a, r, c);
        }

        if (offDiagonal <= 1.0e-30 * diagonal)
            break;

        for (int p = 0; p < n - 1; ++p)
        {
            for (int q = p + 1; q < n; ++q)
            {
                const double apq = at (a, p, q);

                if (apq == 0.0)
                    continue;

                const double theta = (at (a, q, q) - at (a, p, p)) / (2.0 * apq);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::abs (theta) + std::sqrt (theta * theta + 1.0));
                const double c = 1.0 / std::sqrt (t * t + 1.0);
                const double s = t * c;

                for (int k = 0; k < n; ++k)
                {
                    const double akp = at (a, k, p);
                    const double akq = at (a, k, q);
                    at (a, k, p) = c * akp - s * akq;
                    at (a, k, q) = s * akp + c * akq;
                }

                for (int k = 0; k < n; ++k)
                {
                    const double apk = at (a, p, k);
                    const double aqk = at (a, q, k);
                    at (a, p, k) = c * apk - s * aqk;
                    at (a, q, k) = s * apk + c * aqk;
                }

                for (int k = 0; k < n; ++k)
                {
                    const double vkp = at (v, k, p);
                    const double vkq = at (v, k, q);
                    at (v, k, p) = c * vkp - s * vkq;
                    at (v, k, q) = s * vkp + c * vkq;
                }
            }
        }
    }
}

/** Minimises z'Az - 2g'z over the sphere |z| = radius (A symmetric, m x m). */
inline std::vector<double> minimiseOnSphere (std::vector<double> a, const std::vector<double>& g, int m, double radius)
{
    std::vector<double> v;
    symmetricEigen (a, v, m);

    std::vector<double> d ((size_t) m), gRot ((size_t) m, 0.0);
    int smallest = 0;
    double gNorm = 0.0;

    for (int i = 0; i < m; ++i)
    {
        d[(size_t) i] = a[(size_t) (i * m + i)];

        if (d[(size_t) i] < d[(size_t) smallest])
            smallest = i;

        for (int k = 0; k < m; ++k)
            gRot[(size_t) i] += v[(size_t) (k * m + i)] * g[(size_t) k];

        gNorm += gRot[(size_t) i] * gRot[(size_t) i];
    }

    gNorm = std::sqrt (gNorm);
    const double dMin = d[(size_t) smallest];

    // The minimiser is z = (A + lambda I)^-1 g for the lambda >= -dMin with |z| = radius;
    // |z(lambda)| falls monotonically over that range, so bisect for it.
    auto solve = [&] (double lambda)
    {
        std::vector<double> zRot ((size_t) m, 0.0);

        for (int i = 0; i < m; ++i)
        {
            const double shifted = d[(size_t) i] + lambda;
            zRot[(size_t) i] = shifted > 0.0 ? gRot[(size_t) i] / shifted : 0.0;
        }

        return zRot;
    };

    auto normSquared = [] (const std::vector<double>& x)
    {
        double sum = 0.0;

        for (double xi : x)
            sum += xi * xi;

        return sum;
    };

    double lo = -dMin, hi = -dMin + gNorm / std::max (radius, 1.0e-300) + 1.0e-12;

    for (int i = 0; i < 400; ++i)
    {
        const double mid = 0.5 * (lo + hi);

        if (mid <= lo || mid >= hi)
            break;

        if (normSquared (solve (mid)) > radius * radius)
            lo = mid;
        else
            hi = mid;
    }

    std::vector<double> zRot = solve (hi);

    // g (nearly) orthogonal to the lowest eigenvector: the rest of the radius goes there
    const double missing = radius * radius - normSquared (zRot);

    if (missing > 1.0e-9 * radius * radius)
        zRot[(size_t) smallest] += std::sqrt (missing);

    std::vector<double> z ((size_t) m, 0.0);

    for (int k = 0; k < m; ++k)
        for (int i = 0; i < m; ++i)
            z[(size_t) k] += v[(size_t) (k * m + i)] * zRot[(size_t) i];

    return z;
}

//==============================================================================
/** The model response of a table before the constraints: body + presence, tapered to
    zero over the tail, scaled to the stated sum and an energy equal to the tap count. */
inline std::vector<double> modelResponse (const TableRecipe& recipe)
{
    const int n = recipe.numTaps;
    const double omega = 2.0 * kPi * recipe.presenceHz / kDesignRate;
    std::vector<double> body ((size_t) n), ring ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const int fromEnd = n - 1 - i;
        const double taper = fromEnd >= recipe.tailTaps ? 1.0
                                                      : 0.5 - 0.5 * std::cos (kPi * fromEnd / recipe.tailTaps);
        body[(size_t) i] = -recipe.body.at (i) * taper;
        ring[(size_t) i] = -recipe.presence.at (i) * std::cos (omega * (i - recipe.minIndex)) * taper;
    }

    double sumB = 0.0, sumR = 0.0, bb = 0.0, br = 0.0, rr = 0.0;

    for (int i = 0; i < n; ++i)
    {
        sumB += body[(size_t) i];
        sumR += ring[(size_t) i];
        bb += body[(size_t) i] * body[(size_t) i];
        br += body[(size_t) i] * ring[(size_t) i];
        rr += ring[(size_t) i] * ring[(size_t) i];
    }

    // body level b = c0 + c1 r meets the sum; the ring level r then meets the energy
    const double c0 = recipe.tapSum / sumB;
    const double c1 = -sumR / sumB;
    const double qa = c1 * c1 * bb + 2.0 * c1 * br + rr;
    const double qb = 2.0 * c0 * c1 * bb + 2.0 * c0 * br;
    const double qc = c0 * c0 * bb - (double) n;
    const double disc = qb * qb - 4.0 * qa * qc;
    const double r = disc > 0.0 ? (-qb + std::sqrt (disc)) / (2.0 * qa) : 0.0;
    const double b = c0 + c1 * r;

    std::vector<double> model ((size_t) n);

    for (int i = 0; i < n; ++i)
        model[(size_t) i] = b * body[(size_t) i] + r * ring[(size_t) i];

    return model;
}

/** Quadratic form of the penalty on energy above the cabinet's top end: x'Sx is the
    weighted mean of |X(f)|^2 over 0 ... fs/2 (a Toeplitz matrix, stored by lag). */
inline std::vector<double> highBandPenaltyByLag (int n, const FitWeights& w)
{
    constexpr int gridPoints = 4096;
    std::vector<double> byLag ((size_t) n, 0.0);

    for (int k = 0; k < gridPoints; ++k)
    {
        const double f = (k + 0.5) * 0.5 * kDesignRate / gridPoints;
        const double ramp = (f - w.highBandStartHz) / (w.highBandFullHz - w.highBandStartHz);
        const double weight = std::clamp (ramp, 0.0, 1.0);

        if (weight == 0.0)
            continue;

        for (int lag = 0; lag < n; ++lag)
            byLag[(size_t) lag] += weight * std::cos (2.0 * kPi * f * lag / kDesignRate) / gridPoints;
    }

    return byLag;
}

/** Result of a design: the taps in double precision and how the bound search went. */
struct Design
{
    std::vector<double> taps;
    int pinnedTaps = 0; // taps that had to be held at the peak margin
};

/** Fits the taps of one table (in double precision), see the comment at the top. */
inline Design designTaps (const TableRecipe& recipe, const FitWeights& w = {})
{
    const int n = recipe.numTaps;
    const std::vector<double> model = modelResponse (recipe);
    const std::vector<double> highBand = highBandPenaltyByLag (n, w);

    // Q = model I + highBand S + roughness D2'D2 + tail weights; objective x'Qx - 2c'x
    std::vector<double> q ((size_t) (n * n), 0.0), c ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        c[(size_t) i] = w.model * model[(size_t) i];

        for (int j = 0; j < n; ++j)
            q[(size_t) (i * n + j)] = w.highBand * highBand[(size_t) std::abs (i - j)];

        q[(size_t) (i * n + i)] += w.model;

        const int fromEnd = n - 1 - i;

        if (fromEnd < recipe.tailTaps)
        {
            const double t = 1.0 - (double) fromEnd / recipe.tailTaps;
            q[(size_t) (i * n + i)] += w.tail * t * t;
        }
    }

    for (int i = 1; i < n - 1; ++i)
    {
        const int idx[3] = { i - 1, i, i + 1 };
        const double coef[3] = { 1.0, -2.0, 1.0 };

        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                q[(size_t) (idx[a] * n + idx[b])] += w.roughness * coef[a] * coef[b];
    }

    // fixed taps: the leading ones, the two peaks and the last one
    std::vector<double> fixedValue ((size_t) n, 0.0);
    std::vector<bool> isFixed ((size_t) n, false);

    auto fix = [&] (int i, double value)
    {
        isFixed[(size_t) i] = true;
        fixedValue[(size_t) i] = value;
    };

    for (int i = 0; i < 6; ++i)
        fix (i, (double) recipe.firstTaps[i]);

    fix (recipe.minIndex, (double) recipe.minValue);
    fix (recipe.maxIndex, (double) recipe.maxValue);
    fix (n - 1, 0.0);

    const double upper = (double) recipe.maxValue * (1.0 - kPeakMargin);
    const double lower = (double) recipe.minValue * (1.0 - kPeakMargin);

    Design result;

    for (int attempt = 0; attempt < 64; ++attempt)
    {
        std::vector<int> freeIdx;
        double fixedSum = 0.0, fixedEnergy = 0.0;

        for (int i = 0; i < n; ++i)
        {
            if (isFixed[(size_t) i])
            {
                fixedSum += fixedValue[(size_t) i];
                fixedEnergy += fixedValue[(size_t) i] * fixedValue[(size_t) i];
            }
            else
            {
                freeIdx.push_back (i);
            }
        }

        const int m = (int) freeIdx.size();
        const double freeSum = recipe.tapSum - fixedSum;
        const double freeEnergy = (double) n - fixedEnergy;

        // A = Q over the free taps, g = c - Q(free, fixed) f
        std::vector<double> a ((size_t) (m * m)), g ((size_t) m);

        for (int r = 0; r < m; ++r)
        {
            const int i = freeIdx[(size_t) r];
            double gi = c[(size_t) i];

            for (int j = 0; j < n; ++j)
                if (isFixed[(size_t) j])
                    gi -= q[(size_t) (i * n + j)] * fixedValue[(size_t) j];

            g[(size_t) r] = gi;

            for (int s = 0; s < m; ++s)
                a[(size_t) (r * m + s)] = q[(size_t) (i * n + freeIdx[(size_t) s])];
        }

        // y = y0 + H z with y0 = (freeSum / m) 1 and H an orthonormal basis of the
        // vectors summing to zero: columns 1 ... m-1 of the Householder reflection
        // P = I - 2 u u' / (u'u), u = 1/sqrt(m) - e0, which swaps e0 and 1/sqrt(m).
        const double mean = freeSum / m;
        const double unit = 1.0 / std::sqrt ((double) m);
        std::vector<double> u ((size_t) m, unit);
        u[0] -= 1.0;
        double uu = 0.0;

        for (double x : u)
            uu += x * x;

        auto hColumn = [&] (int col, int row) // element (row, col + 1) of P
        {
            return (row == col + 1 ? 1.0 : 0.0) - 2.0 * u[(size_t) row] * u[(size_t) (col + 1)] / uu;
        };

        const int k = m - 1;
        std::vector<double> h ((size_t) (m * k));

        for (int row = 0; row < m; ++row)
            for (int col = 0; col < k; ++col)
                h[(size_t) (row * k + col)] = hColumn (col, row);

        // reduced problem: z'(H'AH)z - 2 (H'(g - A y0))'z on |z|^2 = freeEnergy - m mean^2
        std::vector<double> ah ((size_t) (m * k), 0.0), hah ((size_t) (k * k), 0.0), gz ((size_t) k, 0.0);

        for (int r = 0; r < m; ++r)
            for (int s = 0; s < m; ++s)
            {
                const double ars = a[(size_t) (r * m + s)];

                if (ars == 0.0)
                    continue;

                for (int col = 0; col < k; ++col)
                    ah[(size_t) (r * k + col)] += ars * h[(size_t) (s * k + col)];
            }

        for (int c1 = 0; c1 < k; ++c1)
            for (int c2 = 0; c2 < k; ++c2)
            {
                double sum = 0.0;

                for (int r = 0; r < m; ++r)
                    sum += h[(size_t) (r * k + c1)] * ah[(size_t) (r * k + c2)];

                hah[(size_t) (c1 * k + c2)] = sum;
            }

        for (int r = 0; r < m; ++r)
        {
            double rowSum = 0.0;

            for (int s = 0; s < m; ++s)
                rowSum += a[(size_t) (r * m + s)];

            const double residual = g[(size_t) r] - rowSum * mean;

            for (int col = 0; col < k; ++col)
                gz[(size_t) col] += h[(size_t) (r * k + col)] * residual;
        }

        const double radiusSquared = freeEnergy - m * mean * mean;
        const std::vector<double> z = minimiseOnSphere (hah, gz, k, std::sqrt (std::max (radiusSquared, 0.0)));

        std::vector<double> taps = fixedValue;

        for (int r = 0; r < m; ++r)
        {
            double y = mean;

            for (int col = 0; col < k; ++col)
                y += h[(size_t) (r * k + col)] * z[(size_t) col];

            taps[(size_t) freeIdx[(size_t) r]] = y;
        }

        result.taps = taps;

        // No free tap may rival the two peaks: hold the worst offender at the margin
        // and fit again.
        int worst = -1;
        double worstExcess = 0.0;

        for (int i : freeIdx)
        {
            const double excess = std::max (taps[(size_t) i] - upper, lower - taps[(size_t) i]);

            if (excess > worstExcess)
            {
                worstExcess = excess;
                worst = i;
            }
        }

        if (worst < 0)
            break;

        fix (worst, taps[(size_t) worst] > upper ? upper : lower);
        ++result.pinnedTaps;
    }

    return result;
}

/** The taps as stored: the design rounded to float. */
inline std::vector<float> roundedTaps (const Design& design)
{
    std::vector<float> taps (design.taps.size());

    for (size_t i = 0; i < taps.size(); ++i)
        taps[i] = (float) design.taps[i];

    return taps;
}

/** The taps of one table exactly as dsp/CabIRTables.h must hold them. */
inline std::vector<float> designTable (const TableRecipe& recipe)
{
    return roundedTaps (designTaps (recipe));
}

//==============================================================================
/** Magnitude response of a tap set times `gain`, in dB, at frequency f (Hz) for the
    design rate. */
inline double magnitudeDb (const float* taps, int numTaps, double gain, double f)
{
    double re = 0.0, im = 0.0;

    for (int i = 0; i < numTaps; ++i)
    {
        const double phase = 2.0 * kPi * f * i / kDesignRate;
        re += (double) taps[i] * std::cos (phase);
        im -= (double) taps[i] * std::sin (phase);
    }

    const double magnitude = std::sqrt (re * re + im * im) * gain;
    return 20.0 * std::log10 (std::max (magnitude, 1.0e-12));
}

/** Mean power of the response (without gain) over a frequency band, in dB. */
inline double bandLevelDb (const float* taps, int numTaps, double loHz, double hiHz)
{
    constexpr int points = 256;
    double power = 0.0;

    for (int i = 0; i < points; ++i)
    {
        const double f = loHz + (hiHz - loHz) * (i + 0.5) / points;
        power += std::pow (10.0, magnitudeDb (taps, numTaps, 1.0, f) / 10.0);
    }

    return 10.0 * std::log10 (power / points);
}
} // namespace cabdesign
