# Shared code that uses JUCE: the link context, the services on the block,
# the message-thread hand-over, the base both processors stand on, data
# folders and settings.

add_library(corvane_shared STATIC
    platform/AppDataFolder.cpp
    shared/link/CorvaneProcessorBase.cpp
    shared/link/HostThreads.cpp
    shared/link/LinkContextSetup.cpp
    shared/link/LinkNames.cpp
    shared/link/LinkServices.cpp
    shared/link/MessageThreadEntry.cpp
    shared/link/MessageThreadHandOver.cpp
    shared/link/MessageThreadHold.cpp
    shared/link/ParameterTree.cpp
    shared/link/StateChangeNotices.cpp
    shared/settings/DataFolders.cpp
    shared/settings/GatePreferences.cpp
    shared/settings/PluginSettings.cpp)

target_link_libraries(corvane_shared PUBLIC corvane_core corvane_juce)
corvane_own_warnings(corvane_shared)
corvane_fuzz_coverage(corvane_shared)
