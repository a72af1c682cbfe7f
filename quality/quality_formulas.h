// SPDX-License-Identifier: Apache-2.0
#pragma once
// The figures of one reception report, each from the block's own fields and
// what the monitor knows of the stream when the block comes. A figure that
// cannot be known is an empty optional, never a guess.

#include <cstdint>
#include <optional>

namespace kestrine {

// The 8-bit fraction lost as a percentage: fraction * 100 / 256.
double FractionPercent(int32_t fractionLost);

// The loss between two reports of one stream: the growth of the cumulative
// number lost over the growth of the extended highest sequence number, as a
// percentage of at most 100. A shrinking count (duplicates) counts as none
// lost. Unknown when nothing was expected, or when the sequence went back or
// jumped 2^31 or more (a restart, which makes the difference meaningless).
std::optional<double> IntervalLossPercent(uint32_t previousHighest, int32_t previousLost, uint32_t highest,
                                          int32_t lost);

// A media clock rate measured from SRs (RTP ticks per second of NTP time)
// snapped to a media rate: to the nearest of 8000, 16000, 48000 and 90000
// when within 15 % of it, else to the nearest of 11025, 12000, 22050,
// 24000, 32000 and 44100 when within 5 %; anything else is unknown, since
// a rate read from the timestamps of a paused or restarted sender means
// nothing. So a measured 41.7 to 46.3 kHz reads as 48000, not 44100.
std::optional<uint32_t> SnapClockRate(double measuredHz);

// Interarrival jitter from RTP timestamp units to milliseconds.
double JitterMs(uint32_t jitter, uint32_t clockRate);

// The round trip from a report received by this host back to the SR of ours
// it names: the time between capturing the two, less the delay the receiver
// says it held the SR (DLSR, in 1/65536 s). Within 1 ms below zero (a DLSR
// rounded to whole milliseconds on a fast link) it is 0; unknown when more
// negative, which only clocks or captures out of step can give.
std::optional<double> RoundTripMs(uint64_t srCapturedUs, uint64_t blockCapturedUs, uint32_t dlsr);

// The transmission rating R of a simplified E-model (G.711 with loss
// concealment): 93.2 less the delay impairment of the one-way delay `delayMs`
// and the loss impairment of `lossPercent`.
double EModelRating(double lossPercent, double delayMs);

// The mean opinion score that a rating R maps to, 1 to 4.5.
double MosFromRating(double rating);

// The estimated MOS of an audio stream: the loss is the interval loss, or the
// fraction lost while that is unknown; the delay half the round trip (0 while
// unknown) plus twice the jitter.
double EstimateMos(double lossPercent, std::optional<double> roundTripMs, double jitterMs);

}  // namespace kestrine
