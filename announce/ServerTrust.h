#pragma once
// The server's certificate checked by the system's own chain engine: Wine's
// Schannel accepts any certificate it is shown, so the feed cannot leave the
// check to the TLS layer. Done on the connected handle before the request is
// sent, so no byte of the answer is ever taken from an unchecked server.

#include <curl/curl.h>

namespace announce {

// True when the transfer's current connection needs no check (plain http) or
// its certificate chains to a root the system trusts, for server use, with
// no trust error at all, and names the host the URL asked for.
bool ConnectionTrusted(CURL* curl);

} // namespace announce
