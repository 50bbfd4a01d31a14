#pragma once
// The few places where the engine asks the operating system something. A Windows build swaps
// these bodies and nothing else.

#include <QString>

namespace foltrin {

// Milliseconds since the system started, truncated to 32 bits: wraps after about 49.7 days.
quint32 TickCount();

} // namespace foltrin
