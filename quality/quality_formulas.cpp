// SPDX-License-Identifier: Apache-2.0
#include "quality/quality_formulas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

namespace kestrine {
namespace {

// The rates nearly every voice and video stack uses, taken first and from
// afar: a sender's SRs under loss or with failing sends advance well off
// its rate (a relay's 8000 Hz leg measured 6.9-7.45 kHz, a softphone's
// 48000 Hz one 41.7-44.2 kHz). Then the other common rates, from near.
constexpr uint32_t kMainRates[] = {8000, 16000, 48000, 90000};
constexpr double kMainTolerance = 0.15;
constexpr uint32_t kOtherRates[] = {11025, 12000, 22050, 24000, 32000, 44100};
constexpr double kOtherTolerance = 0.05;
constexpr double kDlsrRoundingMs = 1.0;
constexpr int64_t kSequenceReset = int64_t(1) << 31;
// The delay beyond which talkers start to trip over each other (E-model).
constexpr double kDelayKnee = 177.3;

}  // namespace

double FractionPercent(int32_t fractionLost) { return fractionLost * 100.0 / 256.0; }

std::optional<double> IntervalLossPercent(uint32_t previousHighest, int32_t previousLost, uint32_t highest,
                                          int32_t lost) {
    // Widened first, so a sequence that went back gives a negative number instead of wrapping.
    // From 1000 to 1200 with lost going from 10 to 15, 5 of 200 is 2.5 %.
    const int64_t expected = int64_t(highest) - int64_t(previousHighest);
    if (expected <= 0 || expected >= kSequenceReset) return std::nullopt;
    const int64_t lostNow = std::max<int64_t>(int64_t(lost) - int64_t(previousLost), 0);
    return std::min(100.0 * double(lostNow) / double(expected), 100.0);
}

namespace {

std::optional<uint32_t> NearestWithin(double measuredHz, std::span<const uint32_t> rates, double tolerance) {
    uint32_t nearest = rates[0];
    for (const uint32_t rate : rates)
        if (std::fabs(measuredHz - rate) < std::fabs(measuredHz - nearest)) nearest = rate;
    if (std::fabs(measuredHz - nearest) > tolerance * nearest) return std::nullopt;
    return nearest;
}

}  // namespace

std::optional<uint32_t> SnapClockRate(double measuredHz) {
    if (!std::isfinite(measuredHz)) return std::nullopt;
    if (const auto main = NearestWithin(measuredHz, kMainRates, kMainTolerance)) return main;
    return NearestWithin(measuredHz, kOtherRates, kOtherTolerance);
}

double JitterMs(uint32_t jitter, uint32_t clockRate) { return jitter * 1000.0 / clockRate; }

std::optional<double> RoundTripMs(uint64_t srCapturedUs, uint64_t blockCapturedUs, uint32_t dlsr) {
    const double sinceSrMs = double(int64_t(blockCapturedUs - srCapturedUs)) / 1000.0;
    const double rtt = sinceSrMs - dlsr * 1000.0 / 65536.0;
    if (rtt >= 0) return rtt;
    // A peer that rounds its DLSR to whole milliseconds gives a link of
    // under a millisecond a slightly negative round trip.
    if (rtt >= -kDlsrRoundingMs) return 0.0;
    return std::nullopt;
}

double EModelRating(double lossPercent, double delayMs) {
    double delayImpairment = 0.024 * delayMs;
    if (delayMs > kDelayKnee) delayImpairment += 0.11 * (delayMs - kDelayKnee);
    // Levels off towards 95 as loss grows; a loss of 25.1 % costs half of that, 47.5.
    const double lossImpairment = 95.0 * lossPercent / (lossPercent + 25.1);
    return 93.2 - delayImpairment - lossImpairment;
}

double MosFromRating(double rating) {
    if (rating < 0) return 1.0;
    if (rating > 100) return 4.5;
    // At 100 the last term is zero and the sum 4.5, so the curve meets the cap without a step.
    return 1.0 + 0.035 * rating + rating * (rating - 60.0) * (100.0 - rating) * 7e-6;
}

double EstimateMos(double lossPercent, std::optional<double> roundTripMs, double jitterMs) {
    const double delayMs = roundTripMs.value_or(0.0) / 2.0 + 2.0 * jitterMs;
    return MosFromRating(EModelRating(lossPercent, delayMs));
}

}  // namespace kestrine
