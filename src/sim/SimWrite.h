// Writing an answer out of a front end without ever blocking for good: a PC that stops
// reading must not keep Stop() from returning.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

class CEvent;

// Writes every byte to `fd` (a socket when bSocket, else a terminal opened non-blocking),
// waiting in poll for room when it is full. Gives up as soon as one of `interrupts` is set.
// 1 when all was written, 0 on an interrupt or a write error.
int SimWriteAll(int fd, const std::vector<uint8_t>& bytes, bool bSocket,
                std::initializer_list<const CEvent*> interrupts);
