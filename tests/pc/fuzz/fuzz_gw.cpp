// libFuzzer entry: the Greaseweazle client's side of the line. The input is a script of the
// board's answers (gw_script.h): its echoes and ACK codes, GET_INFO's and GET_PARAMS' records,
// the pin levels, and the flux stream of a read, which goes through the stream decoder, the
// tick-to-time conversion, the PLL and the track decoder. No device, no pseudo-terminal: the
// line is a stand-in that answers from memory at once.
#include "gw_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gwscript::Script = gwscript::Source();
    gwscript::Script.data = data;
    gwscript::Script.left = size;
    gwscript::round();
    return 0;
}
