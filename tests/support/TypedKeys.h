#pragma once

// The keys the tests type into windows (support/NativeWindows.h), named by
// their X key symbols: on Linux X's own header; on Windows, which has none,
// the same values for the keys the tests use.

#if defined(_WIN32)
// clang-format off
enum : unsigned long
{
    XK_space = 0x20,
    XK_a = 0x61, XK_b, XK_c, XK_d, XK_e, XK_f, XK_g, XK_h, XK_i, XK_j, XK_k, XK_l, XK_m,
    XK_n, XK_o, XK_p, XK_q, XK_r, XK_s, XK_t, XK_u, XK_v, XK_w, XK_x, XK_y, XK_z,
    XK_BackSpace = 0xff08,
    XK_Return = 0xff0d,
    XK_Escape = 0xff1b,
    XK_Left = 0xff51, XK_Up, XK_Right, XK_Down,
    XK_End = 0xff57,
};
// clang-format on
#else
#include <X11/keysym.h>
#endif
