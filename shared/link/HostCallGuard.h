#pragma once

// Host entry points must never let an exception escape into the host: it
// would end the host's process, and every project open in it, where the
// failure of one call costs that call alone. What a call must not leave
// part-way undoes itself before the exception gets here (a state's load puts
// back what it changed).

template <typename Function>
void guardHostCall(Function&& function) noexcept
{
    try
    {
        function();
    }
    catch (...)
    {
        // The call ends here; see above.
    }
}
