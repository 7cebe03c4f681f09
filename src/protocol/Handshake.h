// The connection sequence on every link: the version query first, then, once the
// device's version is accepted, the state polling. The window, the command-line tool and
// the link tests all queue it through these, so each opens a link the same way.
#pragma once

class CCommand;
class CSendData;

// Marks `frame` as step `step` of the connection sequence and queues it. Once a worker
// runs, the caller holds g_csMainLock.
void QueueHandshakeFrame(CCommand& command, CSendData* frame, int step);

// Step 1: reads the version block.
void QueueVersionQuery(CCommand& command);

// Step 2, the answer to an accepted version: the device copy takes the desired block, so
// the worker's next cycle polls instead of writing, and the first state poll is queued.
// The caller holds g_csMainLock so that the worker sees the copy and the poll together.
void BeginStatePolling(CCommand& command);
