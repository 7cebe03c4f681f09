#!/usr/bin/env python3
"""Writes the receiver fuzzer's seed corpus: the device's answers and the fault cases the
simulated switcher produces (truncation, garbage, flipped bits, stale answers, splits,
oversized length bytes, floods), for every link type, in the input format that
ReceiverScenario.h describes. Run it from anywhere; it rewrites fuzz/corpus/.

It also writes the hand-made inputs of fuzz/regressions/ (the edge cases of the receiver,
each at a call boundary where a fault would hide), by name: inputs put there by hand, such
as a fuzzer's crash-* findings, are left alone."""

import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")
REGRESSIONS = os.path.join(HERE, "regressions")

# Selector values of ReceiverScenario.cpp's kLinkTypes for the five real link types.
LINKS = {"com": (0, 1), "usb": (1, 2), "wifi": (2, 3), "rs485": (3, 4), "net": (4, 5)}
TX_PREPARE, TX_SYNC, TX_RAW, TX_KEEP = 0, 1, 2, 3
AFTER_RESET_RX, AFTER_CLEAR_RX, AFTER_NOTHING, AFTER_RESET_BOTH = 0, 1, 2, 3


class Sequence:
    """The frame sequence bytes the protocol draws for a seed (std::minstd_rand % 101)."""

    def __init__(self, seed):
        self.x = seed % 2147483647 or 1

    def next(self):
        self.x = self.x * 48271 % 2147483647
        return self.x % 101


def answer(link, seq, cmd=0x53, block=2, sub=1, data=None, echo=0, addr=0, length=None,
           trailer=0xAA, checksum_delta=0):
    data = list(data if data is not None else [0] * 15)
    n = len(data) if length is None else length
    body = [cmd, link, seq, addr, echo, block, sub, n & 0xFF] + data
    c = 0
    for b in body:
        c ^= b
    return bytes([0x5A, 0x5A, 0x5A, 0xAE] + body + [c ^ checksum_delta, trailer])


def version(link, seq, text=b"KQ-DV1.00"):
    return answer(link, seq, block=1, data=list(text.ljust(15, b"\0")))


def state(link, seq, routing=0, role=1):
    return answer(link, seq, data=[routing, role] + [0] * 13)


def exchange(stream, source=TX_PREPARE, after=AFTER_RESET_RX, switch=False, feed=0,
             raw=(0, 0, 0), pieces=()):
    out = [source | (after << 2) | (0x10 if switch else 0), feed]
    if source == TX_RAW:
        out += list(raw)
    out += [len(stream) & 0xFF, len(stream) >> 8] + list(stream)
    out += [len(pieces)] + list(pieces)
    return bytes(out)


def scenario(link_sel, exchanges, flags=0b00001010, seed=7, queued=()):
    head = [link_sel, flags | (len(queued) << 6), seed] + list(queued)
    return bytes(head) + b"".join(exchanges)


def connect_sequence(name, link, answers, pieces_for=None, extra=()):
    """A connection: the queued version query, then polls, each with its answer."""
    sel, code = LINKS[link]
    seq = Sequence(7)
    seqs = [seq.next() for _ in range(len(answers) + 1)]
    exchanges = []
    for i, make in enumerate(answers):
        stream = make(code, seqs[i])
        pieces = pieces_for(stream) if pieces_for else ()
        exchanges.append(exchange(stream, pieces=pieces))
    return name, scenario(sel, exchanges + list(extra), queued=[0])


def seeds():
    rnd = random.Random(5830)
    for link, (sel, code) in LINKS.items():
        seq = Sequence(7)
        s0, s1 = seq.next(), seq.next()
        ok_version = lambda c, s: version(c, s)
        ok_state = lambda c, s: state(c, s, routing=1)
        yield connect_sequence(f"{link}-connect", link, [ok_version, ok_state])
        yield connect_sequence(f"{link}-connect-usb-reports", link, [ok_version, ok_state],
                               pieces_for=lambda st: [64] * (len(st) // 64))
        for text, tag in ((b"KQ-DV0.90", "low"), (b"KQ-DV4.00", "high"), (b"XX-DV1.00", "notag"),
                          (b"KQ-DV", "empty"), (b"  KQ-DV-1", "negative")):
            yield f"{link}-version-{tag}", scenario(sel, [exchange(version(code, s0, text))],
                                                   queued=[0])
        # Acknowledgement of an operator's switch, refusal, the other codes and blocks.
        yield f"{link}-switch-ack", scenario(sel, [
            exchange(state(code, s0, 0), source=TX_SYNC, switch=True),
            exchange(answer(code, s1, cmd=0x51), source=TX_SYNC)], flags=0b00101010)
        for cmd, block in ((0x52, 2), (0x54, 2), (0x60, 2), (0x53, 3)):
            yield f"{link}-code-{cmd:02x}-block-{block}", scenario(sel, [
                exchange(answer(code, s0, cmd=cmd, block=block), source=TX_SYNC)])
        yield f"{link}-slave", scenario(sel, [exchange(state(code, s0, role=0), source=TX_SYNC)])
        good = state(code, s0, routing=1)
        # Truncated then silence; truncated then a valid answer after the worker's reset.
        yield f"{link}-truncated", scenario(sel, [exchange(good[:15], source=TX_SYNC)])
        yield f"{link}-truncated-then-valid", scenario(sel, [
            exchange(good[:15] + good, source=TX_SYNC),
            exchange(good, source=TX_KEEP)])
        # Garbage before a valid answer, with and without stray sync bytes in it.
        for size in (7, 300, 1000):
            junk = bytes(rnd.choice([0x00, 0x5A, 0xAA, 0xFF, rnd.randrange(256)])
                         for _ in range(size))
            yield f"{link}-garbage-{size}", scenario(sel, [
                exchange((junk + good)[:1024], source=TX_SYNC, pieces=[64] * 4)])
        # One flipped bit at several positions of an answer.
        for pos in (3, 5, 6, 8, 11, 20, 27, 28):
            bad = bytearray(good)
            bad[pos] ^= 1 << (pos % 8)
            yield f"{link}-flip-{pos}", scenario(sel, [
                exchange(bytes(bad), source=TX_SYNC), exchange(good, source=TX_KEEP)])
        # A stale answer (echo and sequence of an earlier request) after a time-out.
        yield f"{link}-stale", scenario(sel, [
            exchange(answer(code, (s0 + 1) % 101, echo=1), source=TX_SYNC,
                     after=AFTER_CLEAR_RX),
            exchange(good, source=TX_KEEP)])
        # An answer split at every byte boundary.
        yield f"{link}-split-every-byte", scenario(sel, [
            exchange(good, source=TX_SYNC, pieces=[1] * 15),
            exchange(state(code, s1), source=TX_SYNC, pieces=[0, 2, 1, 3, 5, 8, 13])])
        # Length bytes the frame area cannot hold, and one that is longer than the data sent.
        for n in (16, 100, 101, 200, 255):
            yield f"{link}-length-{n}", scenario(sel, [
                exchange(answer(code, s0, data=[1] * min(n, 120), length=n), source=TX_SYNC)])
        # A flood of garbage at full speed.
        flood = bytes(rnd.randrange(256) for _ in range(1024))
        yield f"{link}-flood", scenario(sel, [exchange(flood, source=TX_SYNC, pieces=[255] * 4)])
    # Cross-link cases: an answer for another link type, a feed of an unknown link type,
    # and raw request fields.
    yield "cross-link-answer", scenario(0, [exchange(state(2, 0), source=TX_SYNC)])
    yield "feed-unknown-type", scenario(0, [exchange(state(1, 0), source=TX_SYNC, feed=0x85)])
    yield "none-link", scenario(5, [exchange(state(0, 0), source=TX_SYNC)])
    yield "raw-request", scenario(1, [exchange(state(2, 33), source=TX_RAW, raw=(0, 33, 1))])


def regressions():
    """Edge cases of the receiver, each placed where a call boundary or a worker's reset
    meets it; fuzz/regressions/README.md says what each one guards."""
    com, usb, wifi, rs485, net = (LINKS[k] for k in ("com", "usb", "wifi", "rs485", "net"))
    s0 = Sequence(7).next()  # the first frame a scenario seeds (seed 7) and builds

    # A length byte of 101 arriving as the last byte of a call: the next call must refuse
    # the frame before it stores a data byte; after the worker's reset a valid one is taken.
    long = answer(com[1], s0, data=[1] * 101)
    yield "length-101-at-call-end", scenario(com[0], [
        exchange(long, source=TX_SYNC, pieces=[12]),
        exchange(state(com[1], s0, routing=1), source=TX_KEEP)])
    # The longest answer that fits: its last data byte at index 111, checksum and trailer
    # each in a call of their own.
    yield "length-100-longest", scenario(com[0], [
        exchange(answer(com[1], s0, cmd=0x54, data=[0xA5] * 100), source=TX_SYNC,
                 pieces=[111, 1, 1])])
    # A length byte of 255 over USB, the worker clears the buffer, then the valid answer.
    yield "length-255-then-valid-usb", scenario(usb[0], [
        exchange(answer(usb[1], s0, data=[0x5A] * 120, length=255), source=TX_SYNC,
                 after=AFTER_CLEAR_RX, pieces=[64, 64]),
        exchange(state(usb[1], s0, routing=1), source=TX_KEEP, pieces=[64])])
    # No data at all: the checksum follows the length byte.
    yield "length-0", scenario(com[0], [
        exchange(answer(com[1], s0, cmd=0x54, data=[]), source=TX_SYNC, pieces=[12, 1, 1])])
    # A frame cut inside its header, completed by the next read.
    good = state(com[1], s0, routing=1)
    yield "truncated-header-completed-later", scenario(com[0], [
        exchange(good[:10], source=TX_SYNC, after=AFTER_NOTHING),
        exchange(good[10:], source=TX_KEEP)])
    # A frame cut before its trailer; the trailer arrives with the start of another frame.
    good_wifi = state(wifi[1], s0, routing=1)
    yield "truncated-before-trailer", scenario(wifi[0], [
        exchange(good_wifi[:-1], source=TX_SYNC, after=AFTER_NOTHING),
        exchange(good_wifi[-1:] + good_wifi[:8], source=TX_KEEP)])
    # Garbage before and between the sync bytes (00 5A 11 5A 5A), one byte per call.
    yield "garbage-between-sync-bytes", scenario(com[0], [
        exchange(bytes([0xAA, 0xAE, 0x00, 0x5A, 0x11, 0x5A, 0x5A]) + good[3:], source=TX_SYNC,
                 pieces=[1] * 7)])
    # Sync bytes in separate calls with empty calls between them.
    good_rs485 = state(rs485[1], s0, routing=1)
    yield "sync-bytes-across-calls", scenario(rs485[0], [
        exchange(good_rs485, source=TX_SYNC, pieces=[1, 0, 1, 0, 1, 0, 9])])
    # Two answers in one read: the second is discarded; the next request is answered anew.
    s1 = (lambda q: (q.next(), q.next())[1])(Sequence(7))
    yield "two-answers-in-one-read", scenario(net[0], [
        exchange(state(net[1], s0, routing=1) * 2, source=TX_SYNC),
        exchange(state(net[1], s1, routing=1), source=TX_SYNC)])
    # A stale answer (echo 1) over USB, the worker's reset, then the valid answer.
    yield "echo-mismatch-then-valid-usb", scenario(usb[0], [
        exchange(answer(usb[1], s0, echo=1), source=TX_SYNC),
        exchange(state(usb[1], s0), source=TX_KEEP)])
    # A bad checksum behind garbage (no sync byte in it) in USB-sized reads, then both
    # buffers reset.
    junk = bytes([0x00, 0xFF, 0xAE, 0xAA] * 10)
    yield "bad-checksum-behind-garbage-usb", scenario(usb[0], [
        exchange(junk + answer(usb[1], s0, checksum_delta=0x40), source=TX_SYNC,
                 after=AFTER_RESET_BOTH, pieces=[64])])
    # A state report of two bytes: routing and role only; the rest of the device copy stays.
    yield "short-state-report", scenario(com[0], [
        exchange(answer(com[1], s0, data=[1, 1]), source=TX_SYNC)])
    # The operator switches, a report still shows the old routing, then the write is
    # acknowledged: the switch stands and the flag clears.
    yield "switch-stale-report-then-ack", scenario(com[0], [
        exchange(state(com[1], s0, routing=0), source=TX_SYNC, switch=True),
        exchange(answer(com[1], s1, cmd=0x51), source=TX_SYNC)], flags=0b00101010)
    # Version blocks: a length byte of 9 (the tag alone), and a sub-code other than 1.
    yield "version-short-length", scenario(com[0], [
        exchange(answer(com[1], s0, block=1, data=list(b"KQ-DV2.00")))], queued=[0])
    yield "version-sub-2", scenario(com[0], [
        exchange(answer(com[1], s0, block=1, sub=2, data=list(b"KQ-DV9.00".ljust(15, b"\0"))))],
        queued=[0])


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        os.remove(os.path.join(OUT, old))
    count = 0
    for name, data in seeds():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        count += 1
    print(f"{count} seeds in {OUT}")
    os.makedirs(REGRESSIONS, exist_ok=True)
    count = 0
    for name, data in regressions():
        with open(os.path.join(REGRESSIONS, name), "wb") as f:
            f.write(data)
        count += 1
    print(f"{count} hand-made inputs in {REGRESSIONS}")


if __name__ == "__main__":
    main()
