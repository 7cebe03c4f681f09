// Values that a connection's user and its worker share without the connection's lock (the switch-pending
// flag, the routing byte of the desired block, the USB device-open flag, running flags)
// stay plain ints and bytes, as the rest of the protocol state, and are read and
// written through these atomic accessors.
#pragma once

#include <atomic>

template <class T>
T LoadShared(T& value) {
    return std::atomic_ref<T>(value).load();
}

template <class T, class U>
void StoreShared(T& value, U newValue) {
    std::atomic_ref<T>(value).store(static_cast<T>(newValue));
}
