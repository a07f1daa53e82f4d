// The voice mixer's per-voice driver, shared by the plain reference mixer and the fast one.
//
// The driver sizes every stretch before its frames are mixed (distance to the boundary, end of the
// ramp) and handles loop ends between stretches; the frames themselves are mixed by two kernels that
// the caller supplies. Both mixers use this one driver, so they differ only in their kernels, which
// must give bit-identical frames and positions.
#pragma once
#include <cstdint>

#include "mixer/settings.h"
#include "mixer/voice.h"

namespace mixing {

inline const float c255 = static_cast<float>(1.0 / 255.0);
constexpr double TWO_POW_MINUS_31 = 1.0 / 2147483648.0;
constexpr int64_t ONE_FRAME = int64_t{1} << 32;

// Kernels. Each mixes frames at positions starting from p, moving by step (the speed, negated for a
// backward voice, modulo 2^64), dropping the lowest fraction bit before every step, and returns the
// position after the last frame.
// Unramped: every frame uses the constant gains. Without shortcuts (below) frames is always even.
using UnrampedKernel = int64_t (*)(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames,
                                   float left, float right);
// Ramped: each frame uses the current gains, then the steps are added to them (in double precision).
using RampedKernel = int64_t (*)(float* dest, const int16_t* data, int64_t p, uint64_t step, int32_t frames,
                                 double& left, double& right, double leftStep, double rightStep);

// The loop as the mixer uses it. A loop that leaves the sample is cut at the sample's end and a loop
// that starts past it counts as none, so that no state can read outside the sample buffer.
struct LoopBounds {
    int64_t sampleEnd;  // frames that may be played: the length, or 0 without data
    int64_t start;      // first frame of the loop
    int64_t end;        // E: one past the last frame of the loop
    int64_t length;     // E - start, at least 1 for a loop
    uint8_t mode;
};

inline LoopBounds BoundsOf(const Sample& s) {
    const int64_t length = s.length;
    LoopBounds b{length, 0, length, length, LOOP_NONE};
    if (s.data == nullptr) {
        b.sampleEnd = b.end = b.length = 0;
        return b;
    }
    if ((s.loopMode == LOOP_FORWARD || s.loopMode == LOOP_PINGPONG) && s.loopLength != 0 &&
        int64_t{s.loopStart} < length) {
        b.mode = s.loopMode;
        b.start = s.loopStart;
        b.end = b.start + s.loopLength;
        if (b.end > length) b.end = length;
        b.length = b.end - b.start;
    } else if (s.loopMode == LOOP_NONE) {
        // A sample without loop ends where its loop ends: at its last frame.
        b.end = int64_t{s.loopStart} + s.loopLength;
        if (b.end > length || b.end < 0) b.end = length;
    }
    return b;
}

inline int64_t PositionOf(const Voice& v) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(v.position)) << 32 | v.positionFraction);
}

// Where a run of frames >= 1 ends. A step drops the lowest fraction bit and adds the step s, so from
// the second frame on every position has s's lowest bit, and the next one is this one plus s with that
// bit cleared: after n frames the position is (p with its lowest bit cleared) + n * (s with its lowest
// bit cleared) + s's lowest bit.
inline uint64_t PositionAfter(uint64_t p, uint64_t step, int32_t frames) {
    const uint64_t even = step & ~uint64_t{1};
    return (p & ~uint64_t{1}) + static_cast<uint64_t>(frames) * even + (step & 1);
}

inline void StorePosition(Voice& v, int64_t p) {
    v.position = static_cast<int32_t>(p >> 32);
    v.positionFraction = static_cast<uint32_t>(p);
}

inline uint32_t RoundToU32(double x) {
    // Ties to even, as the current values hold the gain with 8 fraction bits. Adding 2^52 leaves no
    // fraction bits, so the addition itself rounds to the nearest integer (ties to even, the current
    // rounding mode, as nearbyint does) without a library call; the subtraction is exact.
    if (!(x > 0.0)) return 0;
    if (x >= 4294967295.0) return 4294967295u;
    constexpr double TWO_POW_52 = 4503599627370496.0;
    return static_cast<uint32_t>((x + TWO_POW_52) - TWO_POW_52);
}

// Frames until the boundary (rounded up), or -1 when the boundary is too far to limit the stretch.
// A boundary already reached or passed gives 0, so the wrap happens at once. Any result above limit
// (the frames the stretch may have at most) may be given as -1: it does not limit the stretch either.
inline int64_t FramesToBoundary(const Voice& v, const LoopBounds& b, int64_t p, int32_t limit) {
    int64_t d;
    if (v.direction == DIRECTION_BACKWARD) {
        d = p - b.start * ONE_FRAME;
    } else {
        const int64_t boundary = (v.position > b.end) ? b.sampleEnd : b.end;
        d = boundary * ONE_FRAME - p;
    }
    if (d <= 0) return 0;
    if ((static_cast<uint64_t>(d) >> 32) >= (uint64_t{1} << 24)) return -1;
    const uint64_t distance = static_cast<uint64_t>(d) >> 8;
    // Speed in units of 2^-24 frame; the whole integer part is kept so that no speed divides by zero.
    uint64_t speed = (static_cast<uint64_t>(static_cast<uint32_t>(v.speedInteger)) << 24) + (v.speedFraction >> 8);
    if (speed == 0) speed = 1;
    // Beyond the limit exactly when distance > speed * limit; that needs no division.
    if (limit >= 0 && speed < (uint64_t{1} << 32) && distance > speed * static_cast<uint64_t>(limit)) return -1;
    return static_cast<int64_t>(distance / speed + (distance % speed != 0 ? 1 : 0));
}

// Forward loop: the integer part drops by the loop length at least once and until it is below E.
inline int64_t WrapForward(int64_t p, const LoopBounds& b) {
    int64_t whole = (p >> 32) - b.length;
    if (whole >= b.end) whole -= ((whole - b.end) / b.length + 1) * b.length;
    return static_cast<int64_t>(static_cast<uint64_t>(whole) << 32 | static_cast<uint32_t>(p));
}

// Ping-pong loop: mirror at the boundary the voice was heading for, and again while still outside.
// A mirror at X turns P into 2X - P - 1 (in 2^-32 frames); unsigned arithmetic keeps it free of overflow.
inline int64_t Reflect(int64_t p, const LoopBounds& b, int32_t& direction) {
    const uint64_t end = static_cast<uint64_t>(b.end) << 32;
    const uint64_t start = static_cast<uint64_t>(b.start) << 32;
    uint64_t q = static_cast<uint64_t>(p);
    // Two mirrors move the position by twice the loop length: whole rounds are skipped at once, as
    // many as the mirrors one by one would make, so that a far overshoot still ends at once.
    if (b.length < (int64_t{1} << 29)) {
        const int64_t round = 2 * b.length * ONE_FRAME;
        if (direction == DIRECTION_FORWARD && p - b.end * ONE_FRAME >= round) {
            q -= static_cast<uint64_t>((p - b.end * ONE_FRAME) / round * round);
        } else if (direction == DIRECTION_BACKWARD && b.start * ONE_FRAME - p > round) {
            q += static_cast<uint64_t>((b.start * ONE_FRAME - p - 1) / round * round);
        }
    }
    bool atEnd = direction == DIRECTION_FORWARD;
    for (;;) {
        if (atEnd) {
            q = 2 * end - q - 1;
            direction = DIRECTION_BACKWARD;
            if ((static_cast<int64_t>(q) >> 32) >= b.start) break;
        } else {
            q = 2 * start - q - 1;
            direction = DIRECTION_FORWARD;
            if ((static_cast<int64_t>(q) >> 32) < b.end) break;
        }
        atEnd = !atEnd;
    }
    return static_cast<int64_t>(q);
}

// Mixes one voice over frames frames from dest on, in as many stretches as its loop and ramp need.
// With Shortcuts, two cases take a shorter way to the same result:
// - A silent voice (volumes 0, current gains 0, no ramp running), the state of a voice faded out by
//   a hand-over, adds a signed zero to every float: only its position moves. That leaves the frames
//   unchanged as long as none holds -0, and the mix buffer never does (it starts as zero bytes, and a
//   sum rounds to -0 only from -0 + -0).
// - The odd last frame of an unramped stretch is mixed with the ramp gains, which equal the steady
//   gains when the current values equal the volumes * 256: then the kernel takes the whole stretch.
template <UnrampedKernel Unramped, RampedKernel Ramped, bool Shortcuts>
void MixVoice(Voice& v, float* dest, int32_t frames) {
    const LoopBounds b = BoundsOf(*v.sample);
    const int16_t* data = v.sample->data;
    // Only a ping-pong loop runs backward, and a position outside the sample is never played.
    if (b.mode != LOOP_PINGPONG) v.direction = DIRECTION_FORWARD;
    if (v.position < -1 || int64_t{v.position} > b.sampleEnd ||
        (v.direction == DIRECTION_BACKWARD && v.position >= b.end)) {
        if (b.mode == LOOP_NONE) {
            v.sample = nullptr;
            v.position = 0;
            v.positionFraction = 0;
            return;
        }
        v.position = static_cast<int32_t>(b.start);
        v.positionFraction = 0;
        v.direction = DIRECTION_FORWARD;
    }

    // Each stretch keeps a silent voice silent: its targets become 0 and its current values stay 0.
    const bool silent = Shortcuts && v.leftVolume == 0 && v.rightVolume == 0 && v.rampLeftCurrent == 0 &&
                        v.rampRightCurrent == 0 && v.rampFramesLeft == 0;
    int32_t left = frames;
    while (left > 0) {
        int64_t p = PositionOf(v);
        const uint64_t speed = static_cast<uint64_t>(static_cast<uint32_t>(v.speedInteger)) << 32 | v.speedFraction;
        const uint64_t step = v.direction == DIRECTION_BACKWARD ? ~speed + 1 : speed;

        int32_t stretch = left;
        bool boundaryReached = false;
        const int64_t n = FramesToBoundary(v, b, p, left);
        if (n >= 0 && n <= stretch) {
            stretch = static_cast<int32_t>(n);
            boundaryReached = true;
        }
        const int32_t unramped = stretch;

        if (silent) {
            v.rampLeftTarget = 0;
            v.rampRightTarget = 0;
            if (stretch > 0) p = static_cast<int64_t>(PositionAfter(static_cast<uint64_t>(p), step, stretch));
            left -= stretch;
            dest += 2 * stretch;
        } else {
            uint32_t ramp = 0;
            float leftStep = 0.0f;
            float rightStep = 0.0f;
            if (v.rampFramesLeft != 0 && v.leftVolume == v.rampLeftTarget && v.rightVolume == v.rampRightTarget) {
                ramp = static_cast<uint32_t>(v.rampFramesLeft);
                leftStep = v.rampLeftStep;
                rightStep = v.rampRightStep;
            } else {
                v.rampLeftTarget = v.leftVolume;
                const int32_t leftDiff = v.leftVolume - static_cast<int32_t>(v.rampLeftCurrent >> 8);
                if (leftDiff != 0) {
                    leftStep = static_cast<float>(static_cast<double>(leftDiff) * c255 * invRampLength);
                    v.rampLeftStep = leftStep;
                    ramp = rampLength;
                }
                v.rampRightTarget = v.rightVolume;
                const int32_t rightDiff = v.rightVolume - static_cast<int32_t>(v.rampRightCurrent >> 8);
                if (rightDiff != 0) {
                    rightStep = static_cast<float>(static_cast<double>(rightDiff) * c255 * invRampLength);
                    v.rampRightStep = rightStep;
                    ramp = rampLength;
                }
            }
            if (ramp > 0) {
                v.rampFramesLeft = static_cast<int32_t>(ramp);
                if (static_cast<uint32_t>(stretch) > ramp) stretch = static_cast<int32_t>(ramp);
            }

            // Ramp gains come from the current values; the steady gains from the volumes.
            double leftGain = static_cast<float>(static_cast<int32_t>(v.rampLeftCurrent) * (1.0 / 256.0) * c255);
            double rightGain = static_cast<float>(static_cast<int32_t>(v.rampRightCurrent) * (1.0 / 256.0) * c255);
            if (ramp != 0) {
                p = Ramped(dest, data, p, step, stretch, leftGain, rightGain, leftStep, rightStep);
            } else {
                const float steadyLeft = static_cast<float>(v.leftVolume * double{c255});
                const float steadyRight = static_cast<float>(v.rightVolume * double{c255});
                if (Shortcuts && (stretch & 1) && v.rampLeftCurrent == static_cast<uint32_t>(v.leftVolume) * 256u &&
                    v.rampRightCurrent == static_cast<uint32_t>(v.rightVolume) * 256u) {
                    p = Unramped(dest, data, p, step, stretch, steadyLeft, steadyRight);
                } else {
                    p = Unramped(dest, data, p, step, stretch & ~1, steadyLeft, steadyRight);
                    if (stretch & 1)
                        p = Ramped(dest + 2 * (stretch - 1), data, p, step, 1, leftGain, rightGain, 0.0, 0.0);
                }
            }
            if (ramp != 0 || (stretch & 1)) {
                if (stretch > 0) {
                    v.rampLeftCurrent = RoundToU32(leftGain * 255.0 * 256.0);
                    v.rampRightCurrent = RoundToU32(rightGain * 255.0 * 256.0);
                }
            }
            dest += 2 * stretch;
            left -= stretch;

            if (ramp != 0) {
                v.rampFramesLeft = static_cast<int32_t>(ramp) - stretch;
                if (v.rampFramesLeft == 0) {
                    v.rampLeftStep = 0.0f;
                    v.rampRightStep = 0.0f;
                    v.rampLeftCurrent = static_cast<uint32_t>(v.leftVolume) * 256u;
                    v.rampRightCurrent = static_cast<uint32_t>(v.rightVolume) * 256u;
                    if (stretch < unramped) {
                        // The ramp cut the stretch: the boundary lies further on.
                        StorePosition(v, p);
                        continue;
                    }
                }
            }
        }

        if (!boundaryReached) {
            StorePosition(v, p);
            break;
        }
        if (b.mode == LOOP_FORWARD) {
            p = WrapForward(p, b);
        } else if (b.mode == LOOP_PINGPONG) {
            p = Reflect(p, b, v.direction);
        } else {
            v.sample = nullptr;
            v.position = 0;
            v.positionFraction = 0;
            break;
        }
        StorePosition(v, p);
    }
}

}  // namespace mixing
