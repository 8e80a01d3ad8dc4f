// The Model-30-class byte interface: ready bit, handshake, and the keyboard's bytes at port 0x60. Every
// part of it is inline (model30_port.h): the link reads its status three times a byte.
#include "pc/hw/model30_port.h"
