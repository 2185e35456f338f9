// The speaker in the window: every tone the speaker records plays through SDL's audio as a
// square wave at its pitch and for its length on the machine's clock, and a short pause between
// two tones is kept, so that a run of beeps sounds as the program timed it. Samples are made as
// the clock passes them, from the window's poll; a longer silence is not played at all, so that
// at a higher speed factor the sound never falls far behind.
#include "host/window.h"

#include "pc/bios/bios.h"
#include "pc/machine.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

constexpr int WantedRate = 44100;
constexpr int16_t Amplitude = 6000;               // a fifth of full scale: a beep, not a blast
constexpr uint64_t LongestPause = 500'000'000;    // ns on the machine's clock
constexpr uint32_t MostQueuedMilliseconds = 2000; // beyond this the newest samples are dropped
constexpr uint32_t CushionMilliseconds = 60;      // silence ahead of sound on an empty queue

static SDL_AudioDeviceID Device;
static int Rate = WantedRate;
static uint64_t Cursor;    // the machine's time up to which samples were made
static uint64_t LastSound; // where the last tone that was played ended
static bool Sounded;       // a tone was played since the device opened
static int16_t Samples[2048];

// The sample under a moment of the machine's clock, counted from power-on.
static uint64_t sampleAt(uint64_t ns) {
    return ns / 1'000'000'000 * uint64_t(Rate) +
           ns % 1'000'000'000 * uint64_t(Rate) / 1'000'000'000;
}

// Queues the samples of [from, to): a square wave of hz that began at origin, or silence for 0
// (and for a pitch above what the sample rate can carry).
// Samples are made only as the clock passes them, so the device plays what was made a moment
// ago; when the queue has run dry, a little silence goes first, so that a host that falls
// behind for a few milliseconds (busy with other work) does not cut holes into a tone.
static void queueSpan(uint64_t from, uint64_t to, uint32_t hz, uint64_t origin) {
    if (uint64_t(hz) * 2 > uint64_t(Rate)) hz = 0;
    uint64_t first = sampleAt(from), last = sampleAt(to), zero = sampleAt(origin);
    if (first < last && SDL_GetQueuedAudioSize(Device) == 0) {
        std::fill(std::begin(Samples), std::end(Samples), int16_t(0));
        for (uint32_t left = uint32_t(Rate) * CushionMilliseconds / 1000; left > 0;) {
            uint32_t n = std::min<uint32_t>(left, uint32_t(std::size(Samples)));
            SDL_QueueAudio(Device, Samples, n * sizeof Samples[0]);
            left -= n;
        }
    }
    while (first < last) {
        int n = int(std::min<uint64_t>(last - first, std::size(Samples)));
        for (int i = 0; i < n; i++) {
            uint64_t halfPeriods = (first + uint64_t(i) - zero) * 2 * hz / uint64_t(Rate);
            Samples[i] = hz == 0 ? 0 : (halfPeriods & 1) ? int16_t(-Amplitude) : Amplitude;
        }
        SDL_QueueAudio(Device, Samples, uint32_t(n) * sizeof Samples[0]);
        first += uint64_t(n);
    }
}

void windowAudioOpen() {
    Device = 0;
    // Where there is no sound device, some of the audio libraries SDL tries write their
    // complaints to standard error. A run without sound says nothing, so standard error goes
    // nowhere while SDL looks for a device.
    fflush(stderr);
    int saved = dup(2), nowhere = open("/dev/null", O_WRONLY);
    if (saved >= 0 && nowhere >= 0) dup2(nowhere, 2);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = WantedRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (Device)
            Rate = have.freq;
        else
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
    if (nowhere >= 0) close(nowhere);
    if (!Device) return;
    Cursor = pcNow();
    LastSound = 0;
    Sounded = false;
    SDL_PauseAudioDevice(Device, 0);
}

int windowAudioRate() {
    return Device ? Rate : 0;
}

void windowAudioServe() {
    if (!Device) return;
    uint64_t now = pcNow();
    if (SDL_GetQueuedAudioSize(Device) >
        uint32_t(Rate) * sizeof Samples[0] * MostQueuedMilliseconds / 1000)
        Cursor = std::max(Cursor, now); // far behind: what sounded meanwhile is not heard
    int count = speakerToneCount();
    for (int i = 0; i < count; i++) {
        const SpeakerTone& tone = speakerTone(i);
        if (tone.end <= Cursor) continue; // played, or before the window opened
        if (tone.start > Cursor) {
            if (Sounded && tone.start - LastSound <= LongestPause)
                queueSpan(Cursor, tone.start, 0, 0);
            Cursor = tone.start;
        }
        uint64_t until = std::min(tone.end, now);
        if (until > Cursor) {
            queueSpan(Cursor, until, tone.frequencyHz, tone.start);
            Cursor = until;
        }
        if (tone.end > now) return; // still sounding: the rest comes as the clock moves on
        LastSound = tone.end;
        Sounded = true;
    }
    // The silence after a tone runs on with the clock for a while, so that a tone that follows
    // soon comes at its distance.
    if (Sounded && Cursor < now && now - LastSound <= LongestPause) {
        queueSpan(Cursor, now, 0, 0);
        Cursor = now;
    }
}

void windowAudioClose() {
    if (!Device) return;
    windowAudioServe();
    // What is queued still plays, so that the beep at the end of a run is heard whole: up to the
    // queue's limit, then the device's own buffer.
    if (SDL_GetQueuedAudioSize(Device) > 0) {
        for (uint32_t waited = 0;
             SDL_GetQueuedAudioSize(Device) > 0 && waited < MostQueuedMilliseconds; waited += 5)
            SDL_Delay(5);
        SDL_Delay(uint32_t(1000 * 2 * 1024 / Rate));
    }
    SDL_CloseAudioDevice(Device);
    Device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
