// The speaker in the window, on a virtual X display with SDL's file audio driver: each tone the
// speaker records is in the file at its pitch, for its length and at its distance from the one
// before; and where no sound device opens, the run goes on silently and says nothing.
#include "host/host.h"
#include "host/window.h"
#include "pc/bios/bios.h"
#include "pc/machine.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string temporaryPath(const char* name) {
    char text[96];
    snprintf(text, sizeof text, "/tmp/floxberg-audio-%d-%s", int(getpid()), name);
    return text;
}

// What the child sounded, as the speaker recorded it, and the sample rate the device took.
struct Sounded {
    int rate = 0;
    int count = 0;
    SpeakerTone tones[8];
};

// Counter 2 as a square wave of the divisor, gate and speaker on (as a program beeps).
void toneOn(uint16_t divisor) {
    pcOut8(0x43, 0xB6);
    pcOut8(0x42, uint8_t(divisor));
    pcOut8(0x42, uint8_t(divisor >> 8));
    pcOut8(0x61, pcIn8(0x61) | 0x03);
}

void toneOff() {
    pcOut8(0x61, pcIn8(0x61) & 0xFC);
}

// The machine's loop of polls for a while: the window paces it and serves the sound.
void pollFor(uint64_t ms) {
    uint64_t until = pcNow() + ms * 1'000'000;
    while (pcNow() < until)
        pcPoll();
}

// The BIOS's wait (INT 15h 86h), which programs time their beeps with.
void biosWait(uint32_t micros) {
    Regs r{};
    r.ah = 0x86;
    r.cx = uint16_t(micros >> 16);
    r.dx = uint16_t(micros);
    pcInt(0x15, r);
}

int soundingChild(int display, const std::string& file, int resultFd) {
    xvfb::useDisplay(display);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    Machine = MachineConfig{};
    if (!machinePowerOn()) return 10;
    std::string reason;
    if (!windowOpen(reason)) return 11;
    Sounded s;
    s.rate = windowAudioRate();
    if (s.rate == 0) return 12;
    Options.speed = 1.0;
    Host.poll = windowPoll;
    speakerClearTones();
    pollFor(100);
    toneOn(1193); // 1000 Hz for 200 ms, timed by polling
    pollFor(200);
    toneOff();
    pollFor(60);
    toneOn(2711); // 440 Hz for 120 ms, timed by the BIOS
    biosWait(120'000);
    toneOff();
    pcCharge(80'000'000); // a pause of busy work, with no poll in it
    toneOn(3977);         // 300 Hz, then 600 Hz straight after it with no pause
    biosWait(100'000);
    toneOn(3977 / 2);
    biosWait(100'000);
    toneOff();
    pollFor(300);
    s.count = std::min(speakerToneCount(), 8);
    for (int i = 0; i < s.count; i++)
        s.tones[i] = speakerTone(i);
    Host.poll = nullptr;
    windowClose(); // what is queued plays out first
    if (write(resultFd, &s, sizeof s) != sizeof s) return 13;
    return 0;
}

std::vector<int16_t> readSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

uint64_t sampleAt(uint64_t ns, int rate) {
    return uint64_t(double(ns) * rate / 1e9);
}

TEST(Speaker, EachToneSoundsAtItsPitchForItsLengthAndAtItsDistance) {
    int display = 0;
    pid_t xvfb = xvfb::start(display);
    if (!xvfb) GTEST_SKIP() << "Xvfb is missing or would not start: the window is not tested";
    std::string file = temporaryPath("tones.raw");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        _exit(soundingChild(display, file, fds[1]));
    }
    close(fds[1]);
    Sounded s;
    bool got = read(fds[0], &s, sizeof s) == sizeof s;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    xvfb::stop(xvfb);
    std::vector<int16_t> samples = readSamples(file);
    remove(file.c_str());
    // 11: no window; 12: no audio device with the file driver.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ASSERT_TRUE(got);
    ASSERT_EQ(s.count, 4);
    const uint32_t pitches[] = {1000, 440, 300, 600};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(s.tones[i].frequencyHz, pitches[i]) << "tone " << i;

    // The file holds real time from the device's opening on; the first sounding sample is the
    // first tone's start, and every other moment lies at its distance on the machine's clock.
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0)
        first++;
    ASSERT_LT(first, samples.size()) << "nothing sounded";
    const int rate = s.rate;
    auto at = [&](uint64_t ns) { return first + sampleAt(ns - s.tones[0].start, rate); };
    const size_t edge = 2; // samples of rounding at each end of a span
    size_t sounding = 0;
    for (int16_t v : samples)
        sounding += v != 0;
    uint64_t expected = 0;
    for (int i = 0; i < 4; i++) {
        const SpeakerTone& t = s.tones[i];
        size_t from = at(t.start), to = at(t.end);
        ASSERT_LE(to, samples.size()) << "tone " << i << " is cut off";
        expected += to - from;
        // Sounding throughout, and a square wave at the pitch: two changes of sign a period.
        size_t silent = 0, changes = 0;
        for (size_t k = from + edge; k < to - edge; k++) {
            silent += samples[k] == 0;
            changes += (samples[k] > 0) != (samples[k - 1] > 0);
        }
        EXPECT_EQ(silent, 0u) << "tone " << i;
        double seconds = double(to - from - 2 * edge) / rate;
        EXPECT_NEAR(changes / 2.0 / seconds, double(t.frequencyHz), t.frequencyHz * 0.01 + 1)
            << "tone " << i;
        // The pause before the next tone is silent (the last two tones follow without one).
        size_t pauseEnd = i < 3 ? at(s.tones[i + 1].start) : std::min(samples.size(), to + 4410);
        for (size_t k = to + edge; k + edge < pauseEnd; k++)
            if (samples[k] != 0) {
                ADD_FAILURE() << "sound in the pause after tone " << i;
                break;
            }
    }
    EXPECT_NEAR(double(sounding), double(expected), 4.0 * edge * 4)
        << "the tones' lengths, in samples";
    EXPECT_NEAR(double(s.tones[0].end - s.tones[0].start) / 1e6, 200, 60);
    EXPECT_NEAR(double(s.tones[1].end - s.tones[1].start) / 1e6, 120, 2);
}

// Where SDL finds no sound device, the audio libraries it tries may write their complaints to
// standard error: the run must say nothing, and end as it would have anyway.
TEST(Speaker, WithoutASoundDeviceTheRunIsSilentAndSaysNothing) {
    int display = 0;
    pid_t xvfb = xvfb::start(display);
    if (!xvfb) GTEST_SKIP() << "Xvfb is missing or would not start: the window is not tested";
    std::string errors = temporaryPath("stderr.txt");
    char command[512];
    snprintf(command, sizeof command,
             "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:%d ASAN_OPTIONS=detect_leaks=0 "
             "SDL_AUDIODRIVER=alsa AUDIODEV=floxberg-no-such-device " FLOXBERG_BINARY
             " /? >/dev/null 2>%s",
             display, errors.c_str());
    int windowed = system(command);
    xvfb::stop(xvfb);
    std::ifstream in(errors);
    std::string said((std::istreambuf_iterator<char>(in)), {});
    remove(errors.c_str());
    EXPECT_TRUE(WIFEXITED(windowed) && WEXITSTATUS(windowed) == 0) << windowed;
    EXPECT_EQ(said, "");
}

} // namespace
