// The program's remote link as a host on the same machine reaches it: TCP
// on the loopback interface.
#pragma once

namespace e2e {

// A port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// A connection to the port, tried until it is accepted or the time is up;
// its descriptor (Nagle off, so each line leaves at once), or -1.
int ConnectLoopback(int port, double seconds);

}  // namespace e2e
