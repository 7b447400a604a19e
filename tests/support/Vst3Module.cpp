#include "Vst3Module.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#if ! defined(_WIN32)
#include <sys/utsname.h>
#endif

#include <cstring>
#include <map>
#include <mutex>

namespace
{
std::string libraryInBundle(const std::string& bundlePath)
{
    auto name = bundlePath.substr(bundlePath.find_last_of("/\\") + 1);
    name = name.substr(0, name.rfind(".vst3"));
#if defined(_WIN32)
    return bundlePath + "/Contents/x86_64-win/" + name + ".vst3";
#else
    utsname machine {};
    uname(&machine);
    return bundlePath + "/Contents/" + machine.machine + "-linux/" + name + ".so";
#endif
}

// What a host calls once the library is loaded: ModuleEntry with the
// library's handle on Linux, InitDll on Windows.
bool enterModule(const LoadedModule& library)
{
#if defined(_WIN32)
    using InitDll = bool (*)();
    auto* init = library.find<InitDll>("InitDll");
    return init != nullptr && init();
#else
    using ModuleEntry = bool (*)(void*);
    auto* entry = library.find<ModuleEntry>("ModuleEntry");
    return entry != nullptr && entry(library.nativeHandle());
#endif
}
} // namespace

Vst3Module::Vst3Module(const std::string& libraryPath) : library(libraryPath.c_str()) {}

std::shared_ptr<Vst3Module> Vst3Module::load(const std::string& bundlePath, std::string& error)
{
    // Kept to the end of the process, as the libraries are: nothing of a
    // module is released while exit tears the module's statics down.
    static std::mutex mutex;
    static auto& loaded = *new std::map<std::string, std::shared_ptr<Vst3Module>>;

    const std::lock_guard<std::mutex> lock(mutex);
    if (auto known = loaded.find(bundlePath); known != loaded.end())
        return known->second;

    const auto path = libraryInBundle(bundlePath);
    std::shared_ptr<Vst3Module> module(new Vst3Module(path));
    if (! module->library.isLoaded())
    {
        error = path + ": " + module->library.loadError();
        return {};
    }

    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto* getFactory = module->library.find<GetFactory>("GetPluginFactory");
    if (getFactory == nullptr || ! enterModule(module->library))
    {
        error = path + ": no VST3 entry points, or the module's entry failed";
        return {};
    }

    // The factory comes with one reference, which the module object keeps.
    module->pluginFactory = Steinberg::owned(getFactory());
    if (module->pluginFactory == nullptr)
    {
        error = path + ": no plug-in factory";
        return {};
    }

    for (Steinberg::int32 i = 0; i < module->pluginFactory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info {};
        if (module->pluginFactory->getClassInfo(i, &info) == Steinberg::kResultOk
            && std::strcmp(info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy(module->audioClass, info.cid, sizeof(Steinberg::TUID));
            module->className = info.name;
            loaded[bundlePath] = module;
            return module;
        }
    }

    error = path + ": no audio module class";
    return {};
}
