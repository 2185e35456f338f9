// Settings the INI file fills for subsystems that are not built yet. Each owner's own
// definition takes over from these weak ones.
#include "config/config.h"

[[gnu::weak]] uint8_t SourceDrive = 0;
[[gnu::weak]] uint8_t FormatDrive = 0;
[[gnu::weak]] uint8_t SoundOn = 0;
[[gnu::weak]] uint16_t PaletteOption = 0;
[[gnu::weak]] uint8_t CommandSlots[5][80] = {};
[[gnu::weak]] uint8_t PostCopySlot = 0;
