// The replay engine: sequencer, row and tick processing, envelopes, modulators, voice update, tempo.
#pragma once
#include <cstdint>

#include "loader/module.h"
#include "replay/channel.h"
#include "replay/player.h"

// The tick handler for a player's own effect set (player->effects).
void SequencerTick(Player* player);
// The tick handler of the classic effect set alone, whatever the player names: for a program that never
// plays the full set and so need not contain it.
void ClassicSequencerTick(Player* player);
void ProcessRow(Player* player);
void ApplyVolumeColumn(Channel* channel, uint8_t volume);
void ProcessTick(Player* player);

void StepEnvelope(Channel* channel, int32_t* point, int32_t* tick, uint8_t flags, int32_t pointCount,
                  const EnvelopePoint* points, uint8_t loopEnd, uint8_t loopStart, uint8_t sustainPoint,
                  int32_t* value, int32_t* fixed, uint8_t* done, int32_t* step, uint8_t updateFlag);

void ApplyVibrato(Channel* channel);
void ApplyTonePortamento(Channel* channel);
void ApplyAutoVibrato(Channel* channel, const Instrument* instrument);
void ResetChannelForInstrument(Channel* channel, const Sample* sample);

void UpdateVoice(Player* player, Channel* channel, Sample* sample);

void SetBpm(Player* player, int bpm);
// Ticks the current row lasts, its first included: the classic set lengthens the row by a pattern
// delay's ticks, the full set repeats the row instead (each repeat a row of its own here).
int32_t RowTicks(const Player* player);
// True when the player's next tick reads a row of the pattern: the first tick of a row, but not of the
// repeats of one that a pattern delay adds.
bool ReadsRowAtNextTick(const Player* player);
// The start state of the player's module and channels; the voices are reset apart, by ResetVoices.
void ResetPlayback(Player* player);
