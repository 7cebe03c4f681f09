/*
 * Marks the connection sequence's two reads with their step number and puts them in the command's
 * queue. The state copy is made before the first poll is queued, so both belong under one lock.
 */
#include "protocol/Handshake.h"

#include "protocol/Command.h"
#include "protocol/LinkBuffer.h"
#include "protocol/ProtocolState.h"
#include "protocol/SendData.h"

void QueueHandshakeFrame(CCommand& command, CSendData* frame, int step) {
    SetI16(frame->m_byFrame, LB_TX_STEP, static_cast<int16_t>(step));
    frame->m_byFrame[LB_TX_HANDSHAKE] = 1;
    command.AddSendData(frame);
}

void QueueVersionQuery(CCommand& command) {
    QueueHandshakeFrame(command, MakeQueryFrame(CMD_READ, SUB_DEFAULT), 1);
}

void BeginStatePolling(CCommand& command) {
    CopyStateBlock(true);
    QueueHandshakeFrame(command, MakeStateFrame(CMD_READ, BLOCK_STATE, SUB_DEFAULT), 2);
}
