#pragma once

// Per-user data folders: "Velmora Audio" in the roaming application-data
// folder, one subfolder per edition, and the one-time move of the older
// layout ("Corvane", "CorvaneFree") into it. Message thread only, apart from
// the one-time migration, which is safe to call from any thread.
//
// Without an application-data folder nothing is created or moved and the
// folder functions return an empty File.

#include <juce_core/juce_core.h>

// The roaming application-data folder, not created; empty when unknown.
juce::File getAppDataFolder();

// Moves one file unless something already exists at the target; a move that
// fails is tried as copy and delete. A symbolic link is never moved.
void moveFileIfMissing(const juce::File& source, const juce::File& target);

// Deletes ".DS_Store" and then the folder itself when it is empty (with
// `recurse`, first the same for each subfolder). Symbolic links are left.
void removeEmptyFolders(const juce::File& folder, bool recurse);

// Moves a folder to the target, or, when the target exists, each of its
// files that the target lacks; files that collide stay in the source.
// Symbolic links inside the source are neither followed nor moved.
void mergeFolderInto(const juce::File& source, const juce::File& target);

// Moves the older layout's settings, presets and preferences into the new
// folders, under the inter-process lock "VelmoraAudio-Corvane-folders".
void migrateLegacyFolders();

// migrateLegacyFolders, once per module; concurrent first callers wait.
void runFolderMigrationOnce();

// The edition folders, created when missing, after the migration.
juce::File getEditionDataFolder(); // "Corvane Free"
juce::File getGateDataFolder();    // "Corvane Gate"
