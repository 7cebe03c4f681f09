// One prepared frame waiting in the outgoing queue: a whole link-buffer image, control
// block included, so the fields the window sets on it reach the worker's send buffer.
#pragma once

#include "protocol/LinkBuffer.h"

class CSendData {
public:
    CSendData();  // 5A 5A 5A AE, then zeros
    virtual ~CSendData() = default;

    LinkBuffer m_byFrame;
};
