/*
 * Wraps a PropertiesFile kept as XML in the edition's data folder; the constructor gets it from
 * createSettingsFile. Getters read a key with a default value, setters change it in memory and
 * rely on the delayed autosave, and only the tooltips setter writes at once.
 */
#include "PluginSettings.h"

#include "DataFolders.h"

namespace
{
const char* const kAntiClickFadeSamplesKey = "antiClickFadeSamples";
const char* const kEditorWidthKey = "editorWidth";
const char* const kEditorHeightKey = "editorHeight";
const char* const kTooltipsKey = "tooltips";
const char* const kTooltipsEnabled = "enabled";
const char* const kTooltipsDisabled = "disabled";
} // namespace

std::unique_ptr<juce::PropertiesFile> createSettingsFile(const juce::String& settingsName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = settingsName;
    options.filenameSuffix = ".settings";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    // Changes are collected and written by the file's timer 3000 ms after the last one.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    const auto folder = getEditionDataFolder();
    const bool haveFolder = folder.getFullPathName().isNotEmpty();
    // With no folder, writing is turned off, so the file never tries to save to an empty path.
    options.doNotSave = ! haveFolder;

    // Because an explicit file is passed, the name comes from here and not from the name and
    // suffix in the options.
    const auto file = haveFolder ? folder.getChildFile(settingsName + ".settings") : juce::File();
    return std::make_unique<juce::PropertiesFile>(file, options);
}

PluginSettings::PluginSettings(const juce::String& settingsName) : file(createSettingsFile(settingsName)) {}

int PluginSettings::getAntiClickFadeSamples() const
{
    return file->getIntValue(kAntiClickFadeSamplesKey, kDefaultAntiClickFadeSamples);
}

void PluginSettings::setAntiClickFadeSamples(int samples) { file->setValue(kAntiClickFadeSamplesKey, samples); }

int PluginSettings::getEditorWidth() const { return file->getIntValue(kEditorWidthKey, kDefaultEditorWidth); }

int PluginSettings::getEditorHeight() const { return file->getIntValue(kEditorHeightKey, kDefaultEditorHeight); }

void PluginSettings::setEditorSize(int width, int height)
{
    // Each call marks the file as changed; the delayed save writes both values together.
    file->setValue(kEditorWidthKey, width);
    file->setValue(kEditorHeightKey, height);
}

PluginSettings::TooltipsChoice PluginSettings::getTooltipsChoice() const
{
    // A missing key reads as empty text and so gives unset. The comparison is exact, so "Enabled"
    // also gives unset.
    const auto value = file->getValue(kTooltipsKey);
    if (value == kTooltipsEnabled)
        return TooltipsChoice::enabled;
    if (value == kTooltipsDisabled)
        return TooltipsChoice::disabled;
    return TooltipsChoice::unset;
}

void PluginSettings::setTooltipsEnabled(bool enabled)
{
    file->setValue(kTooltipsKey, enabled ? kTooltipsEnabled : kTooltipsDisabled);
    // Saves without waiting for the 3 s timer, so the choice is on disk right away.
    save();
}

bool PluginSettings::save() { return file->save(); }
