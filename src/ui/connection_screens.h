// The screens' side of connection tracking, handed to the modem layer at each call: the
// status line redrawn on every change, the box shown while the modem hangs up.
#pragma once

#include "modem/connection.h"

extern const ConnectionEvents connection_screens;
