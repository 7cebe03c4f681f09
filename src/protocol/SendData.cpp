/*
 * A new frame starts zeroed except for its request header.
 */
#include "protocol/SendData.h"

CSendData::CSendData() : m_byFrame{} { WriteRequestHeader(m_byFrame); }
