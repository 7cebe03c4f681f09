// The outgoing queue: first in, first out. It owns the frame objects it holds; they are
// deleted when they leave it (CCommand::RemoveHead, CCommand::ClearQueue).
#pragma once

#include <memory>
#include <vector>

#include "protocol/SendData.h"

class CSendDataQueue {
public:
    void Add(CSendData* data) { m_items.emplace_back(data); }
    int GetSize() const { return static_cast<int>(m_items.size()); }
    CSendData* GetAt(int index) const { return m_items[index].get(); }
    void RemoveAt(int index) { m_items.erase(m_items.begin() + index); }
    void RemoveAll() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<CSendData>> m_items;
};
