#pragma once
// libcurl's process-wide set-up (OpenSSL's among it), which is not thread-safe by itself: the
// page fetcher and the mailer both start from here, on whichever thread comes first.

namespace foltrin {

// Initialises libcurl once per process, before the first handle; safe from any thread. It is
// cleaned up when the program exits.
void InitCurlOnce();

} // namespace foltrin
