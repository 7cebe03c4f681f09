/*
 * Gives each test a fresh CCommand and the bytes that pass through it. OpenWithPoll leaves a poll
 * in a link's send buffer, a test shapes the reply with Answer::Build, and Feed hands it to the
 * receiver, which checks it against that poll.
 */
#include "ProtocolFixture.h"

#include <cstdlib>
#include <sstream>

void ProtocolTest::SetUp() {
    m_pCommand = std::make_unique<CCommand>();
    std::fill(std::begin(m_pCommand->m_byStateDevice), std::end(m_pCommand->m_byStateDevice), 0);
    // Bytes 0 and 1 keep the 0 and 1 the constructor gave them.
    std::fill(std::begin(m_pCommand->m_byStateDesired) + 2, std::end(m_pCommand->m_byStateDesired), 0);
    m_pCommand->SeedFrameSequence(1234);
    m_messages.Clear();
    m_pCommand->SetObserver(&m_messages);
}

// m_messages is declared last and would be destroyed first, so the command that points to it has
// to go here.
void ProtocolTest::TearDown() { m_pCommand.reset(); }

LinkBuffer& ProtocolTest::OpenWithPoll(int linkType) {
    m_pCommand->m_nLinkType = linkType;
    m_pCommand->m_bDeviceStateKnown = 1;
    // With both blocks equal, BuildSyncFrame polls (0xA2) instead of writing.
    m_pCommand->CopyStateBlock(true);
    m_pCommand->BuildSyncFrame();
    return *m_pCommand->TxBufferFor(linkType);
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
