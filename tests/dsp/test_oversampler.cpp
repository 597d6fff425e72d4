#include "Oversample2xIIR.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
/** |H| of the two cascaded sections at w radians per (oversampled) sample, in double. */
double cascadeMagnitude (const Biquad& s0, const Biquad& s1, double w)
{
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    auto h = [&] (const Biquad& q)
    {
        return ((double) q.b0 + (double) q.b1 * z1 + (double) q.b2 * z2)
             / (1.0 + (double) q.a1 * z1 + (double) q.a2 * z2);
    };
    return std::abs (h (s0) * h (s1));
}

TEST (Oversampler, CoefficientsMatchTheDesign)
{
    Oversample2xIIRChannel os;
    os.prepare ({ .sampleRate = 48000.0f });

    // the published values are the single-precision results of the design formula,
    // rounded to eight digits; a few of them sit one or two float steps away
    struct Row
    {
        float b0, b1, a1, a2;
    };
    const Row lowQ { 0.22818256f, 0.45636513f, -0.13078732f, 0.04351757f };
    const Row highQ { 0.31698504f, 0.63397007f, -0.18168620f, 0.44962634f };
    const Row* expected[4] = { &lowQ, &highQ, &lowQ, &highQ };

    for (int s = 0; s < 4; ++s)
    {
        const Biquad& q = os.sections[s];
        SCOPED_TRACE (s);
        EXPECT_NEAR (q.b0, expected[s]->b0, 1.0e-7f);
        EXPECT_NEAR (q.b1, expected[s]->b1, 1.0e-7f);
        EXPECT_EQ (q.b2, q.b0);
        EXPECT_NEAR (q.a1, expected[s]->a1, 1.0e-7f);
        EXPECT_NEAR (q.a2, expected[s]->a2, 1.0e-7f);
        EXPECT_EQ (q.z1, 0.0f);
        EXPECT_EQ (q.z2, 0.0f);
    }

    // the interpolation and decimation filters are the same design
    for (int s = 0; s < 2; ++s)
    {
        EXPECT_EQ (os.sections[s].b0, os.sections[s + 2].b0);
        EXPECT_EQ (os.sections[s].a1, os.sections[s + 2].a1);
        EXPECT_EQ (os.sections[s].a2, os.sections[s + 2].a2);
    }
}

TEST (Oversampler, ButterworthCascadeHasUnityDcAndMinus3dBAtCutoff)
{
    Oversample2xIIRChannel os;
    os.prepare ({ .sampleRate = 48000.0f });
    const double pi = 3.14159265358979323846;

    EXPECT_NEAR (cascadeMagnitude (os.sections[0], os.sections[1], 0.0), 1.0, 1.0e-6);
    EXPECT_NEAR (20.0 * std::log10 (cascadeMagnitude (os.sections[0], os.sections[1], 2.0 * pi * 0.23)),
                 -3.0103, 0.01);
    // maximally flat: no bump anywhere in the pass band
    for (double f = 0.01; f < 0.23; f += 0.01)
        EXPECT_LE (cascadeMagnitude (os.sections[0], os.sections[1], 2.0 * pi * f), 1.0 + 1.0e-6);
}

TEST (Oversampler, CoefficientsDoNotDependOnTheRate)
{
    Oversample2xIIRChannel reference;
    reference.prepare ({ .sampleRate = 48000.0f });

    // a rate of 0 would make 0.23 * r / r undefined; it gets the same design
    for (float rate : { 22050.0f, 44100.0f, 88200.0f, 96000.0f, 192000.0f, 0.0f })
    {
        Oversample2xIIRChannel os;
        os.prepare ({ .sampleRate = rate });

        for (int s = 0; s < 4; ++s)
        {
            EXPECT_EQ (os.sections[s].b0, reference.sections[s].b0) << rate;
            EXPECT_EQ (os.sections[s].b1, reference.sections[s].b1) << rate;
            EXPECT_EQ (os.sections[s].a1, reference.sections[s].a1) << rate;
            EXPECT_EQ (os.sections[s].a2, reference.sections[s].a2) << rate;
        }
    }
}

TEST (Oversampler, ImpulseIntoUpsample)
{
    Oversample2xIIRChannel os;
    os.prepare ({ .sampleRate = 48000.0f });

    const auto [u1, u2] = os.upsample (1.0f);
    EXPECT_EQ (u1, os.sections[0].b0 * os.sections[1].b0);
    EXPECT_NEAR (u1, 0.07233f, 1.0e-5f);
    // the zero-stuffed second sample is the filters' ringing, not zero
    EXPECT_NE (u2, 0.0f);
}

TEST (Oversampler, DcThroughUpAndDownSettlesToHalf)
{
    Oversample2xIIRChannel os;
    os.prepare ({ .sampleRate = 48000.0f });
    float y = 0.0f;

    for (int n = 0; n < 400; ++n)
    {
        const auto [u1, u2] = os.upsample (1.0f);
        y = os.downsample (u1, u2);
    }

    EXPECT_NEAR (y, 0.5f, 1.0e-6f);
}

TEST (Oversampler, UpAndDownDelayIsAboutOneHostSample)
{
    Oversample2xIIRChannel os;
    os.prepare ({ .sampleRate = 48000.0f });

    // the centroid of the impulse response is the group delay at DC
    double sum = 0.0, moment = 0.0;

    for (int n = 0; n < 512; ++n)
    {
        const auto [u1, u2] = os.upsample (n == 0 ? 1.0f : 0.0f);
        const double y = os.downsample (u1, u2);
        sum += y;
        moment += y * n;
    }

    EXPECT_NEAR (sum, 0.5, 1.0e-5);
    EXPECT_NEAR (moment / sum, 0.98, 0.01);
}

TEST (Oversampler, SilenceStaysSilentAndResetForgetsThePast)
{
    Oversample2xIIRChannel fresh;
    fresh.prepare ({ .sampleRate = 48000.0f });
    Oversample2xIIRChannel used = fresh;

    for (int n = 0; n < 64; ++n)
    {
        const auto [u1, u2] = used.upsample (n % 2 == 0 ? 0.9f : -0.7f);
        used.downsample (u1 * u1, u2);
    }

    used.reset();

    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ (used.sections[s].z1, 0.0f);
        EXPECT_EQ (used.sections[s].z2, 0.0f);
        EXPECT_EQ (used.sections[s].b0, fresh.sections[s].b0);
    }

    // after the reset the outputs depend only on the new input
    for (int n = 0; n < 64; ++n)
    {
        const float x = n < 32 ? 0.0f : std::sin (0.3f * (float) n);
        const auto a = used.upsample (x);
        const auto b = fresh.upsample (x);
        ASSERT_EQ (a, b);

        if (n < 32)
        {
            EXPECT_EQ (a.first, 0.0f);
            EXPECT_EQ (a.second, 0.0f);
        }

        EXPECT_EQ (used.downsample (a.first, a.second), fresh.downsample (b.first, b.second));
    }
}
} // namespace
