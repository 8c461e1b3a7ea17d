// The transport state of one connection. The connection record embeds it;
// the wire layer keeps its sockets, buffers and reader state here.
#pragma once

#include <cstdint>

// The whole session, with the BER reader and writer state, buffers and TLS
// link, is defined by the wire layer.
#include "libs/nrvodbc/ber.h"
