// The voice mixer's per-voice driver, shared by the plain reference mixer and the fast one.
//
// The driver sizes every stretch before its frames are mixed (distance to the boundary, end of the
// ramp) and handles loop ends between stretches; the frames themselves are mixed by two kernels that
// the caller supplies. Both mixers use this one driver, so they differ only in their kernels, which
// must give bit-identical frames and positions.
#pragma once
#include <algorithm>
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

// Optional: whole laps of an audible settled voice round a forward loop in one call, where LapsApply
// holds, with the arithmetic of SkipSilentLaps (see there) and the unramped kernel's frames. Moves
// dest, p, left and guess on past the laps it mixed; stops before a lap that would not end within the
// call. Kernels that set up vector constants per call do so once for all the laps.
using LapsKernel = void (*)(float*& dest, const int16_t* data, const LoopBounds& b, uint64_t step, uint64_t speed,
                            int64_t& p, int32_t& left, int64_t& guess, float leftGain, float rightGain);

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

// The current values: gain * 255 * 256 rounded to the nearest integer, ties to even, within 0..2^32-1.
inline uint32_t RoundToU32Plainly(double x) {
    double r = __builtin_nearbyint(x);
    if (r < 0.0) r = 0.0;
    if (r > 4294967295.0) r = 4294967295.0;
    return static_cast<uint32_t>(r);
}

// The same without a library call.
inline uint32_t RoundToU32(double x) {
    // Ties to even, as the current values hold the gain with 8 fraction bits. Adding 2^52 leaves no
    // fraction bits, so the addition itself rounds to the nearest integer (ties to even, the current
    // rounding mode, as nearbyint does) without a library call; the subtraction is exact.
    if (!(x > 0.0)) return 0;
    if (x >= 4294967295.0) return 4294967295u;
    constexpr double TWO_POW_52 = 4503599627370496.0;
    return static_cast<uint32_t>((x + TWO_POW_52) - TWO_POW_52);
}

// The speed in units of 2^-24 frame per output frame, as stretch counts use it; the whole integer part
// is kept so that no speed divides by zero.
inline uint64_t SpeedUnits(const Voice& v) {
    const uint64_t speed = (static_cast<uint64_t>(static_cast<uint32_t>(v.speedInteger)) << 24) + (v.speedFraction >> 8);
    return speed == 0 ? 1 : speed;
}

// distance / speed rounded up, for speed < 2^32. guess, when not 0, is a likely answer (the previous
// stretch of a voice that goes round a loop needs about as many frames as this one): checking it and
// its neighbours takes multiplications only.
inline uint64_t CeilQuotient(uint64_t distance, uint64_t speed, uint64_t guess) {
    if (guess > 1 && guess < (uint64_t{1} << 31)) {
        const uint64_t below = (guess - 1) * speed;  // the answer is guess when below < distance <= below + speed
        if (distance > below) {
            if (distance <= below + speed) return guess;
            if (distance <= below + 2 * speed) return guess + 1;
        } else if (distance > below - speed) {
            return guess - 1;
        }
    }
    return distance / speed + (distance % speed != 0 ? 1 : 0);
}

// Frames until the boundary (rounded up), or -1 when the boundary is too far to limit the stretch.
// A boundary already reached or passed gives 0, so the wrap happens at once. Any result above limit
// (the frames the stretch may have at most) may be given as -1: it does not limit the stretch either.
// guess: see CeilQuotient.
inline int64_t FramesToBoundary(const Voice& v, const LoopBounds& b, int64_t p, int32_t limit, int64_t guess) {
    int64_t d;
    if (v.direction == DIRECTION_BACKWARD) {
        d = p - b.start * ONE_FRAME;
    } else {
        const int64_t boundary = ((p >> 32) > b.end) ? b.sampleEnd : b.end;
        d = boundary * ONE_FRAME - p;
    }
    if (d <= 0) return 0;
    if ((static_cast<uint64_t>(d) >> 32) >= (uint64_t{1} << 24)) return -1;
    const uint64_t distance = static_cast<uint64_t>(d) >> 8;
    const uint64_t speed = SpeedUnits(v);
    if (speed >= (uint64_t{1} << 32)) return static_cast<int64_t>(distance / speed + (distance % speed != 0 ? 1 : 0));
    // Beyond the limit exactly when distance > speed * limit; that needs no division.
    if (limit >= 0 && distance > speed * static_cast<uint64_t>(limit)) return -1;
    return static_cast<int64_t>(CeilQuotient(distance, speed, guess > 0 ? static_cast<uint64_t>(guess) : 0));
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

// After a stretch that reached the boundary: wraps or reflects the position, or frees the voice at
// the end of a sample without loop. False when the voice was freed.
inline bool PassBoundary(Voice& v, const LoopBounds& b, int64_t& p) {
    if (b.mode == LOOP_FORWARD) {
        p = WrapForward(p, b);
    } else if (b.mode == LOOP_PINGPONG) {
        p = Reflect(p, b, v.direction);
    } else {
        v.sample = nullptr;
        v.position = 0;
        v.positionFraction = 0;
        return false;
    }
    return true;
}

inline uint64_t StepOf(const Voice& v) {
    const uint64_t speed = static_cast<uint64_t>(static_cast<uint32_t>(v.speedInteger)) << 32 | v.speedFraction;
    return v.direction == DIRECTION_BACKWARD ? ~speed + 1 : speed;
}

// A settled voice: no ramp running, current values equal to its volumes * 256, volumes 0..127. Every
// stretch of it is unramped, sets its targets to its volumes and leaves its current values as they
// are: an odd last frame is mixed with the ramp gains, which are then the steady gains, and
// single(volume * c255) * 255 * 256 rounds back to volume * 256 for every volume 0..127. So the
// kernel takes whole stretches, and a silent one (volumes 0) adds only signed zeros: its position
// moves and nothing else. That leaves the frames unchanged as long as none holds -0, and the mix
// buffer never does (it starts as zero bytes, and a sum rounds to -0 only from -0 + -0).
inline bool IsSettled(const Voice& v) {
    return v.rampFramesLeft == 0 && static_cast<uint32_t>(v.leftVolume) <= 127 &&
           static_cast<uint32_t>(v.rightVolume) <= 127 &&
           v.rampLeftCurrent == static_cast<uint32_t>(v.leftVolume) * 256u &&
           v.rampRightCurrent == static_cast<uint32_t>(v.rightVolume) * 256u;
}

// Whole laps of a silent voice round a forward loop, in a loop of their own. Once the position's
// lowest bit is the step's (true after the first step), a lap of n frames moves it by
// n * (step with its lowest bit cleared), and the wrap at the end of the lap takes the loop length off
// once (the lap ends within a frame and a step of the loop end, and the step is shorter than the loop
// less a frame). The next lap needs about as many frames as this one, so its count is guessed and
// checked by multiplication. Stops before a lap that would not end within this call. guess: the
// frames of the last lap, if any, as a guess for the next count (see CeilQuotient).
inline bool LapsApply(const LoopBounds& b, uint64_t step, uint64_t speed, int64_t p) {
    const uint64_t even = step & ~uint64_t{1};
    return (static_cast<uint64_t>(p) & 1) == (step & 1) && (step >> 63) == 0 && b.length >= 2 &&
           b.length < (1 << 24) && even < static_cast<uint64_t>(b.length - 1) << 32 && speed < (uint64_t{1} << 32);
}

// The frames of the lap from p to the loop end (at E = end, in 2^-32 frames), or 0 when that lap
// does not end within left frames or its distance is outside what the counts handle. guess: see
// CeilQuotient.
inline uint64_t NextLapFrames(int64_t end, int64_t p, uint64_t speed, int32_t left, int64_t guess) {
    const int64_t x = end - p;  // the distance to the loop end; the stretch count uses x >> 8
    if (x < 256 || (static_cast<uint64_t>(x) >> 32) >= (uint64_t{1} << 24)) return 0;
    // A lap that cannot end within the call needs no count (and no division).
    if ((static_cast<uint64_t>(x) >> 8) > speed * static_cast<uint64_t>(left)) return 0;
    const uint64_t n = CeilQuotient(static_cast<uint64_t>(x) >> 8, speed, guess > 0 ? static_cast<uint64_t>(guess) : 0);
    return n <= static_cast<uint64_t>(left) ? n : 0;
}

inline void SkipSilentLaps(const LoopBounds& b, uint64_t step, uint64_t speed, int64_t& p, int32_t& left,
                           int64_t& guess) {
    const uint64_t even = step & ~uint64_t{1};
    if (!LapsApply(b, step, speed, p)) return;
    const int64_t end = b.end * ONE_FRAME;
    const int64_t length = b.length * ONE_FRAME;
    while (const uint64_t n = NextLapFrames(end, p, speed, left, guess)) {
        p += static_cast<int64_t>(n * even) - length;
        left -= static_cast<int32_t>(n);
        guess = static_cast<int64_t>(n);
    }
}

template <UnrampedKernel Unramped, LapsKernel Laps = nullptr>
void MixSettledVoice(Voice& v, const LoopBounds& b, float* dest, int32_t frames) {
    v.rampLeftTarget = v.leftVolume;
    v.rampRightTarget = v.rightVolume;
    const float steadyLeft = static_cast<float>(v.leftVolume * double{c255});
    const float steadyRight = static_cast<float>(v.rightVolume * double{c255});
    const bool audible = v.leftVolume != 0 || v.rightVolume != 0;
    const int16_t* data = v.sample->data;
    int64_t p = PositionOf(v);
    int32_t left = frames;
    int64_t lastCount = 0;  // frames of the last stretch that reached the boundary
    const uint64_t speed = SpeedUnits(v);
    while (left > 0) {
        const uint64_t step = StepOf(v);
        if (!audible && b.mode == LOOP_FORWARD) {
            const int32_t before = left;
            SkipSilentLaps(b, step, speed, p, left, lastCount);
            dest += 2 * (before - left);
            if (left == 0) break;
        } else if constexpr (Laps != nullptr) {
            // Worth a call only when the first lap ends within this one.
            if (b.mode == LOOP_FORWARD && LapsApply(b, step, speed, p) &&
                static_cast<uint64_t>(b.end * ONE_FRAME - p) >> 8 <= speed * static_cast<uint64_t>(left)) {
                Laps(dest, data, b, step, speed, p, left, lastCount, steadyLeft, steadyRight);
                if (left == 0) break;
            }
        }
        int32_t stretch = left;
        const int64_t n = FramesToBoundary(v, b, p, left, lastCount);
        const bool boundaryReached = n >= 0 && n <= stretch;
        if (boundaryReached) stretch = static_cast<int32_t>(n), lastCount = n;
        if (stretch > 0) {
            p = audible ? Unramped(dest, data, p, step, stretch, steadyLeft, steadyRight)
                        : static_cast<int64_t>(PositionAfter(static_cast<uint64_t>(p), step, stretch));
        }
        dest += 2 * stretch;
        left -= stretch;
        if (!boundaryReached) break;
        if (!PassBoundary(v, b, p)) return;
    }
    StorePosition(v, p);
}

// Mixes one voice over frames frames from dest on, in as many stretches as its loop and ramp need.
// With Shortcuts, stretch counts come from a guess checked by multiplication (CeilQuotient), current
// values are rounded without a library call (RoundToU32), and a settled voice takes the shorter way
// of MixSettledVoice; the Unramped kernel then also gets odd counts.
template <UnrampedKernel Unramped, RampedKernel Ramped, bool Shortcuts, LapsKernel Laps = nullptr>
void MixVoice(Voice& v, const MixSettings& mix, float* dest, int32_t frames) {
    const uint32_t rampLength = mix.rampLength;
    const float invRampLength = mix.invRampLength;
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
    if (Shortcuts && IsSettled(v)) {
        MixSettledVoice<Unramped, Laps>(v, b, dest, frames);
        return;
    }

    int32_t left = frames;
    int64_t lastCount = 0;  // frames of the last stretch that reached the boundary
    while (left > 0) {
        int64_t p = PositionOf(v);
        const uint64_t step = StepOf(v);

        int32_t stretch = left;
        bool boundaryReached = false;
        // Without shortcuts the count is always a plain division.
        const int64_t n = FramesToBoundary(v, b, p, Shortcuts ? left : -1, Shortcuts ? lastCount : 0);
        if (n >= 0 && n <= stretch) {
            stretch = static_cast<int32_t>(n);
            boundaryReached = true;
            lastCount = n;
        }
        const int32_t unramped = stretch;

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
            p = Unramped(dest, data, p, step, stretch & ~1, steadyLeft, steadyRight);
            if (stretch & 1) p = Ramped(dest + 2 * (stretch - 1), data, p, step, 1, leftGain, rightGain, 0.0, 0.0);
        }
        if (ramp != 0 || (stretch & 1)) {
            if (stretch > 0) {
                v.rampLeftCurrent =
                    Shortcuts ? RoundToU32(leftGain * 255.0 * 256.0) : RoundToU32Plainly(leftGain * 255.0 * 256.0);
                v.rampRightCurrent =
                    Shortcuts ? RoundToU32(rightGain * 255.0 * 256.0) : RoundToU32Plainly(rightGain * 255.0 * 256.0);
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
                    // Settled now (volumes 0..127): the rest of the call takes the shorter way.
                    if (Shortcuts && IsSettled(v)) {
                        MixSettledVoice<Unramped, Laps>(v, b, dest, left);
                        return;
                    }
                    continue;
                }
            }
        }

        if (!boundaryReached) {
            StorePosition(v, p);
            break;
        }
        if (!PassBoundary(v, b, p)) break;
        StorePosition(v, p);
    }
}

}  // namespace mixing
