// libFuzzer entry: the Linux floppy driver's answers to the backend that drives through it
// (device_script.h): FDGETDRVPRM's drive parameters, FDPOLLDRVSTAT's drive status, FDGETPRM's
// layout, the errors of its ioctls and block transfers, fed from memory.
#include "device_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    devicescript::start(data, size);
    static FloppyDevice device;
    device = FloppyDevice();
    device.realTime = false;
    device.ioctls = {nullptr, devicescript::ioctl};
    device.block = {nullptr, devicescript::blockRead, devicescript::blockWrite};
    devicescript::round(device, driverDeviceStart);
    return 0;
}
