#pragma once

// A structural check of font file data, made before the data reaches the
// font engine (which may crash on data it cannot parse).

#include <cstddef>

// True when `data` holds a single OpenType or TrueType font whose table
// directory lies inside the data and names the tables every font needs
// ("head" with its magic number, "cmap", "hhea", "hmtx", "maxp", and outlines:
// "glyf" with "loca", or "CFF "/"CFF2").
bool isReadableFontData(const void* data, std::size_t size);
