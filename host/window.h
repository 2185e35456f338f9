// The window: the virtual PC's screen scaled up, a status strip for the drives under it, and the
// pacing of the virtual clock to wall time.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

// Opens the window. False when there is no display to open it on, with the reason.
bool windowOpen(std::string& reason);
void windowClose();
bool windowIsOpen();
// The name of SDL's render driver that draws the open window ("" when none is open).
std::string windowRendererName();

// The Host.poll hook while the window is open: paces the clock to wall time times
// Options.speed, sleeping while the clock is ahead until it is due or input arrives; takes the
// window's events and shows a frame, at most about 60 a second, when the picture has changed;
// plays the speaker's tones.
void windowPoll();

// Shows the current screen now (also at the end, so the last picture is seen).
void windowPresent();

// Hooks for other parts of the host: every SDL event the window does not handle itself (keys,
// mouse, dropped files) goes to windowEvent; windowOverlay draws over the 640 x 480 picture
// before it is shown (the mouse pointer); windowClosed runs when the user closes the window
// and is expected not to return (it powers the machine off and ends the process).
extern void (*windowEvent)(const SDL_Event& event);
extern void (*windowOverlay)(uint32_t* argb);
extern void (*windowClosed)();

// What the drive strip says of a drive ("B: USB floppy /dev/sdb", "A: DISK1.IMG"), and
// whether it shows the diskette write-protected.
std::string windowDriveLabel(uint8_t drive, bool& writeProtected);

// What the window shows, read back from its renderer: the 640 x 480 screen area at the
// window's scale, sampled back to one pixel per screen pixel (the status strip left out).
bool windowReadBack(uint32_t* argb);

// The speaker through SDL's audio, opened and closed with the window: 16-bit mono samples at the
// rate the device took (0 without a device: the run is silent and says nothing). Serving queues
// the sound of the tones up to the machine's clock (windowPoll does it); closing lets what is
// queued play out first.
void windowAudioOpen();
int windowAudioRate();
void windowAudioServe();
void windowAudioClose();
