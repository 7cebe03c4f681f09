// One fuzz input read as a connection's worth of exchanges with the receiver: the link
// type in force, the state copies, the queued frames, and for each exchange the request
// in the send buffer, the bytes the device sends back, the pieces they arrive in, and
// what the worker does afterwards.
//
// The input is run three times from the same start: each answer whole, in the pieces the
// input names, and one byte at a time. A correct receiver ends every exchange in the same
// state whichever way the bytes arrived, so any difference is a fault, as is a broken
// invariant (a count past the frame area, a buffer left dirty after an accepted answer,
// the queue growing). Memory faults are left to the sanitizers.
//
// The format, read from the front (every byte past the end reads as 0):
//   link selector, flags, sequence seed, queued frames (count in flags, each a kind byte
//   and its fields), then exchanges until the input ends: control byte, feed selector,
//   raw request fields when asked for, 16-bit stream length (at most 1024), the stream,
//   piece count, piece lengths.
// fuzz/make_seeds.py writes seeds in this format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CCommand;

// How the bytes of a call reach the receiver: CCommand::ReceiveData, unless a test puts a
// faulty receiver in its place to see that the runner notices it.
using ReceiverFeed = int (*)(CCommand& command, int linkType, const unsigned char* bytes,
                             int count);

// Empty when all is well; otherwise a one-line description of the first fault.
std::string RunReceiverScenario(const uint8_t* data, size_t size, ReceiverFeed feed = nullptr);
