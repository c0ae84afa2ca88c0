// Conversions between pointer-sized values and the 8-byte slots of the shared
// layouts: the value in the low half, the high half 0. Platform-free.
#pragma once
#include <cstdint>
#include <type_traits>

#include "zel/platform_types.h"

namespace zel {

// Pointers (windows, handles, views, callbacks) and plain 32-bit values.
template <class T>
constexpr Slot toSlot(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)), 0};
    else
        return {static_cast<uint32_t>(value), 0};
}

// The slot's value as a pointer type (HWND, HANDLE, void*, a function pointer).
template <class P>
P fromSlot(const Slot& slot)
{
    static_assert(std::is_pointer_v<P>);
    return reinterpret_cast<P>(static_cast<uintptr_t>(slot.low));
}

// The same, read once from a slot another process may be writing.
template <class P>
P fromSharedSlot(const Slot& slot)
{
    static_assert(std::is_pointer_v<P>);
    return reinterpret_cast<P>(static_cast<uintptr_t>(*static_cast<const volatile uint32_t*>(&slot.low)));
}

} // namespace zel
