// libFuzzer entry: a USB floppy drive's answers to the UFI backend (device_script.h): TEST UNIT
// READY's sense, READ FORMAT CAPACITIES' list, MODE SENSE's header, REQUEST SENSE, the reads,
// writes and formats, through the backend's SCSI transport, fed from memory.
#include "device_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    devicescript::start(data, size);
    static FloppyDevice device;
    device = FloppyDevice();
    device.realTime = false;
    device.scsi = {nullptr, devicescript::scsi};
    devicescript::round(device, ufiDeviceStart);
    return 0;
}
