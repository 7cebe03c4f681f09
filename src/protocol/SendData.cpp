#include "protocol/SendData.h"

#include "protocol/ProtocolState.h"

CSendData::CSendData() : m_byFrame{} { WriteRequestHeader(m_byFrame); }

namespace {
CSendData* MakeRead(int cmd, int block, int sub) {
    auto* data = new CSendData;
    LinkBuffer& f = data->m_byFrame;
    const int linkType = g_nLinkType;
    f[FRM_LINK] = static_cast<unsigned char>(linkType);
    if (linkType == LINK_RS485) f[FRM_ADDR] = static_cast<unsigned char>(g_nDevAddress & 0xFF);
    f[FRM_CMD] = static_cast<unsigned char>(cmd);
    f[FRM_ECHO] = 0;
    f[FRM_BLOCK] = static_cast<unsigned char>(block);
    f[FRM_SUB] = static_cast<unsigned char>(sub);
    if (cmd == CMD_READ) f[FRM_LEN] = REQUEST_DATA_LEN;  // data bytes are already 0
    SealFrame(f);
    return data;
}
}  // namespace

CSendData* MakeQueryFrame(int cmd, int sub) { return MakeRead(cmd, BLOCK_VERSION, sub); }

CSendData* MakeStateFrame(int cmd, int block, int sub) { return MakeRead(cmd, block, sub); }
