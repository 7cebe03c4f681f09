// A scripted stand-in for hidapi. The hidapi backend's test program links it in place of
// libhidapi, so the backend's own code (its I/O thread, the read slices, the report id,
// cancel and close) runs against reads and writes the test decides. Blocking reads wait
// on a condition, as hidapi's poll would; nothing spins.
#pragma once

#include <string>
#include <vector>

struct HidapiScriptDevice {
    std::string strPath;
    unsigned short nVendorId = 0;
    unsigned short nProductId = 0;
    unsigned short nRelease = 0;
};

class CHidapiScript {
public:
    // No devices, nothing queued, every count back to zero.
    void Reset();

    void AddDevice(const HidapiScriptDevice& device);
    // hid_open_path of this path fails, with this text from hid_error(NULL).
    void RefuseOpen(const std::string& strPath, const std::wstring& strText);

    // What the next calls of hid_read_timeout return, in order: a report's bytes (without
    // a report id, as hidapi hands them out), a time-out, or the device gone (-1, with the
    // text hid_error gives). With nothing queued a read waits out its time-out.
    void QueueReport(const std::vector<unsigned char>& data);
    void QueueTimeout();
    void QueueGone(const std::wstring& strText);
    // Every following hid_write fails with this text.
    void FailWrites(const std::wstring& strText);

    // Blocks until a read waits in hid_read_timeout with nothing to return.
    void AwaitBlockedRead();
    // Blocks until hid_write has been called `count` times since the reset.
    void AwaitWrites(int count);

    std::vector<unsigned char> LastWrite() const;
    // The time-out of every hid_read_timeout call, in order.
    std::vector<int> ReadTimeouts() const;
    int InitCalls() const;
    int ExitCalls() const;
    int OpenDevices() const;         // opened and not yet closed
    int ClosedWhileReading() const;  // hid_close while a read of that device was under way
    int ListsNotFreed() const;       // hid_enumerate lists not handed back
    int LiveIoThreads() const;       // threads that read or wrote and have not ended yet
};

CHidapiScript& HidapiScript();
