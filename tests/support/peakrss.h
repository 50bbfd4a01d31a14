#pragma once
// Test helper: whether the process's peak memory says anything about the program's own bound.
// Under AddressSanitizer freed memory is held back in quarantine (256 MB by default), so a test
// that frees large buffers reaches a high peak however well the program keeps its own bound.
// ThreadSanitizer's shadow memory and history multiply the footprint alike.

namespace foltrin::test {

#ifdef FOLTRIN_SANITIZED
constexpr bool PeakRssIsMeaningful = false;
#else
constexpr bool PeakRssIsMeaningful = true;
#endif

} // namespace foltrin::test
