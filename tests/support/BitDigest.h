#pragma once

// A 64-bit FNV-1a digest of numbers by their exact bits, for goldens that must
// hold to the bit on every system the modules are built for.

#include <cstdint>
#include <cstring>
#include <vector>

class BitDigest
{
public:
    void add(std::uint32_t word)
    {
        for (int i = 0; i < 4; ++i)
        {
            value ^= (word >> (8 * i)) & 0xffu;
            value *= 0x100000001b3ull;
        }
    }

    void add(float f)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof(bits));
        add(bits);
    }

    void add(std::int32_t i) { add(static_cast<std::uint32_t>(i)); }

    void add(const std::vector<float>& values)
    {
        for (const float f : values)
            add(f);
    }

    std::uint64_t get() const { return value; }

private:
    std::uint64_t value = 0xcbf29ce484222325ull;
};
