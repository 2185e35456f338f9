// The first 8237 DMA controller (channels 0-3, ports 00h-0Fh) and its page registers, as the
// devices that use a channel see it. Only the floppy controller's channel 2 has a device.
#pragma once

#include <cstdint>


// One byte transfer on a channel, as a device's DREQ/DACK cycle. Returns false (nothing moves)
// when the channel is masked. Otherwise the address and count step on; in a write transfer the
// device's byte goes to memory, in a read transfer the byte comes from memory into *value (in a
// verify transfer, or a transfer in the other direction than the device's, no data reach the
// other side). tc tells that this byte was the last of the count (terminal count).
bool dmaTransferByte(uint8_t channel, bool deviceToMemory, uint8_t* value, bool* tc);

// A run of up to length byte transfers on a channel, as that many DREQ/DACK cycles one after
// the other: the device's bytes are data[0..length). Returns how many moved: 0 when the channel
// is masked, fewer than length when the terminal count came first (tc then tells so, and the
// run ends with that byte, whatever autoinitialise does next). Every byte does what
// dmaTransferByte would have done with it.
uint32_t dmaTransfer(uint8_t channel, bool deviceToMemory, uint8_t* data, uint32_t length,
                     bool* tc);

// Is the channel unmasked (ready to answer a request)?
bool dmaChannelReady(uint8_t channel);

// A device that moves its bytes lazily (at the end of a sector, say) registers this, so that a
// read of the DMA registers first brings every byte due by now up to date.
extern void (*DmaCatchUp)();
