// The period a note starts with, under either frequency table.
#include "replay/internal.h"
#include "replay/pitch_tables.h"

int32_t NotePeriod(uint8_t realNote, int8_t finetune, bool linearTable) {
    if (linearTable) return 7680 - 64 * realNote - finetune / 2;
    // Amiga table: the same pitch curve expressed as an Amiga period, anchored so that real note 48 with
    // finetune 0 is period 1712 (8362 Hz). Finetune counts 1/128 semitone.
    // 2^((48 - realNote) / 12 - finetune / (12 x 128)), in steps of 1/1536 octave.
    const int64_t steps = 128 * (48 - int64_t{realNote}) - finetune;
    const int32_t period = static_cast<int32_t>(1712.0 * PowerOfTwoSteps(steps, 1536));
    // Notes far above the audible range would round to 0, which the voice update treats as "no pitch".
    return period < 1 ? 1 : period;
}
