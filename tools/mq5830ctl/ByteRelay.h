// Copies bytes both ways between the link's end (the PC side) and the device until one
// side closes or a stop is requested, showing each direction's bytes to an observer on
// the way. The taps of the TCP and serial links are built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class CEvent;

enum class RelayEnd { Stopped, PcClosed, DeviceClosed };

using ByteObserver = std::function<void(const uint8_t*, size_t)>;

RelayEnd RelayBytes(int fdPc, int fdDevice, const CEvent& stop, const ByteObserver& fromPc,
                    const ByteObserver& fromDevice);

// Writes all bytes to a descriptor that may be non-blocking; 0 when the descriptor fails.
int WriteAllBytes(int fd, const uint8_t* data, size_t count);
