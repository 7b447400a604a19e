#pragma once

// Host entry points must never let an exception escape into the host: a
// failure inside one leaves the processor as it was and the host unharmed.

template <typename Function>
void guardHostCall(Function&& function) noexcept
{
    try
    {
        function();
    }
    catch (...)
    {
    }
}
