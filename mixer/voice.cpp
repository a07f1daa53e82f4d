#include "mixer/voice.h"

#include "mixer/render.h"

Voice voices[VOICE_SLOTS];

void ResetVoices() {
    ZeroBytes(voices, sizeof voices);
    for (int i = 0; i < VOICE_SLOTS; ++i) {
        voices[i].index = i;
        voices[i].speedInteger = 1;
    }
}
