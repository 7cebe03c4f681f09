// The protocol object: the outgoing queue with its operations, the receiver that
// assembles, validates and acts on the device's answers, and the version check.
// One instance exists (a member of the main window, or of a tool); the workers reach it
// through g_pCommand. Every operation runs under g_csMainLock, except ClearQueue, which
// the window calls only while no worker runs.
#pragma once

#include <string>

#include "protocol/LinkBuffer.h"
#include "protocol/SendDataQueue.h"

class CCommand {
public:
    CCommand();  // sets g_pCommand
    virtual ~CCommand();

    // Queue
    void AddSendData(CSendData* data);
    int HasSendData() const;
    int LoadHead(LinkBuffer* dest) const;
    void RemoveHead();
    void DropHead(int linkType);
    void ClearQueue();
    int QueueSize() const { return m_queue.GetSize(); }

    // Buffers
    void ResetLinkBuffers(int linkType, bool alsoSend);

    // Receiver
    int ReceiveData(int linkType, const unsigned char* bytes, int count);
    int CheckFrame(LinkBuffer& rx);
    int OnStateBlock(LinkBuffer& rx);
    int OnVersionBlock(LinkBuffer& rx);

private:
    CSendDataQueue m_queue;
};

extern CCommand* g_pCommand;

// The first n characters of text (ending early at a zero byte), white space trimmed.
std::string LeftTrimmed(const char* text, int n);
