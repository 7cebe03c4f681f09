#include "ProtocolFixture.h"

#include <cstdlib>
#include <sstream>

void ProtocolTest::SetUp() {
    ResetProtocolState();
    std::fill(std::begin(g_byStateDevice), std::end(g_byStateDevice), 0);
    std::fill(std::begin(g_byStateDesired) + 2, std::end(g_byStateDesired), 0);
    g_bSwitchPending = 0;
    SeedFrameSequence(1234);
    m_pCommand = std::make_unique<CCommand>();
    m_messages.Clear();
    g_pMainDlg = &m_messages;
}

void ProtocolTest::TearDown() {
    g_pMainDlg = nullptr;
    m_pCommand.reset();
}

LinkBuffer& ProtocolTest::OpenWithPoll(int linkType) {
    g_nLinkType = linkType;
    g_bDeviceStateKnown = 1;
    CopyStateBlock(true);
    BuildSyncFrame();
    return *TxBufferFor(linkType);
}

int ProtocolTest::Feed(int linkType, const Bytes& bytes) {
    return m_pCommand->ReceiveData(linkType, bytes.data(), static_cast<int>(bytes.size()));
}

Bytes ProtocolTest::Frame(const LinkBuffer& buf) const {
    return Bytes(buf.begin(), buf.begin() + FrameLength(buf));
}

Bytes Answer::Build() const {
    Bytes f = {0x5A, 0x5A, 0x5A, 0xAE, cmd, link, seq, addr, echo, block, sub};
    f.push_back(static_cast<uint8_t>(lenOverride >= 0 ? lenOverride : data.size()));
    f.insert(f.end(), data.begin(), data.end());
    uint8_t c = 0;
    for (size_t i = 4; i < f.size(); ++i) c ^= f[i];
    f.push_back(static_cast<uint8_t>(c ^ checksumDelta));
    f.push_back(trailer);
    return f;
}

Bytes Hex(const char* text) {
    Bytes out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) out.push_back(static_cast<uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
    return out;
}
