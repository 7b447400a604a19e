#pragma once

// The sequencer's settings file and its keys. One PluginSettings per
// processor, shared with its editor; message thread only. The file saves
// itself 3 s after a change and when it is destroyed.

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// A properties file "<name>.settings" in the edition's data folder, loaded
// when it exists. Without a data folder it lives in memory only.
std::unique_ptr<juce::PropertiesFile> createSettingsFile(const juce::String& settingsName);

class PluginSettings
{
public:
    static constexpr const char* kFreeEditionName = "CorvaneFree";

    static constexpr int kDefaultAntiClickFadeSamples = 64;
    static constexpr int kDefaultEditorWidth = 940;
    static constexpr int kDefaultEditorHeight = 600;

    // What the "tooltips" key holds: only the exact texts count.
    enum class TooltipsChoice
    {
        unset,
        enabled,
        disabled
    };

    explicit PluginSettings(const juce::String& settingsName = kFreeEditionName);

    int getAntiClickFadeSamples() const;
    void setAntiClickFadeSamples(int samples);

    // Stored sizes as they are (not clamped); text that is no number reads 0.
    int getEditorWidth() const;
    int getEditorHeight() const;
    void setEditorSize(int width, int height);

    TooltipsChoice getTooltipsChoice() const;
    bool areTooltipsEnabled() const { return getTooltipsChoice() == TooltipsChoice::enabled; }
    // Writes "enabled" or "disabled" and saves at once.
    void setTooltipsEnabled(bool enabled);

    // Writes pending changes now; false when nothing could be written.
    bool save();

    juce::PropertiesFile& getFile() { return *file; }

private:
    std::unique_ptr<juce::PropertiesFile> file;
};
