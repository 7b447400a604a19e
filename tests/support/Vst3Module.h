#pragma once

// A built VST3 bundle loaded as a host loads it: the shared library inside
// the bundle (Contents/<machine>-linux/<name>.so, on Windows
// Contents/x86_64-win/<name>.vst3) opened with its own statics, its entry
// called (ModuleEntry with the library's handle; InitDll on Windows), and its
// plug-in factory. One per bundle in the process, never unloaded (the plug-in's
// module keeps threads of its own).
//
// Threads: load on any one thread at a time; the factory is used on the
// host's main thread.

#include "support/LoadedModule.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>

#include <memory>
#include <string>

class Vst3Module
{
public:
    // The module of a bundle, loaded on first use; null with `error` set
    // when the bundle has no loadable module or no audio class.
    static std::shared_ptr<Vst3Module> load(const std::string& bundlePath, std::string& error);

    Steinberg::IPluginFactory& factory() const { return *pluginFactory; }

    // The module's audio processor class ("Audio Module Class").
    const Steinberg::TUID& audioClassId() const { return audioClass; }
    const std::string& audioClassName() const { return className; }

private:
    explicit Vst3Module(const std::string& libraryPath);

    LoadedModule library;
    Steinberg::IPtr<Steinberg::IPluginFactory> pluginFactory;
    Steinberg::TUID audioClass {};
    std::string className;
};
