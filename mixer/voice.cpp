/*
 * Resets the voice table by zeroing every slot, then numbering each by its slot and setting its
 * integer speed to 1.
 */
#include "mixer/voice.h"

#include "mixer/output.h"

void ResetVoices(Voice* voices) {
    ZeroBytes(voices, sizeof(Voice) * VOICE_SLOTS);
    for (int i = 0; i < VOICE_SLOTS; ++i) {
        voices[i].index = i;
        voices[i].speedInteger = 1;
    }
}
