#pragma once

// A shared library loaded with statics of its own, as a host loads a plug-in
// module: dlopen on Linux, LoadLibraryW on Windows. Never unloaded.

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

class LoadedModule
{
public:
    explicit LoadedModule(const char* path)
    {
#if defined(_WIN32)
        std::wstring wide;
        for (const char* p = path; *p != 0; ++p)
            wide += static_cast<wchar_t>(static_cast<unsigned char>(*p)); // test paths are ASCII
        handle = LoadLibraryW(wide.c_str());
        if (handle == nullptr)
            error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
#else
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            error = dlerror();
#endif
    }

    bool isLoaded() const { return handle != nullptr; }
    const std::string& loadError() const { return error; }
    const void* id() const { return handle; }
#if ! defined(_WIN32)
    // What a Linux VST3 module's ModuleEntry is given.
    void* nativeHandle() const { return handle; }
#endif

    template <typename Function>
    Function find(const char* symbol) const
    {
#if defined(_WIN32)
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, symbol)));
#else
        return reinterpret_cast<Function>(dlsym(handle, symbol));
#endif
    }

private:
#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    std::string error;
};
