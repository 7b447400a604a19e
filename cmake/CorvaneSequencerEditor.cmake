# The sequencer's editor window: header, toolbar, grid, row labels and menus.
# A static library that the Corvane Free module links its own copy of, like
# the engine and the look, so the editor's statics exist once per module.
#
# It also holds createSequencerEditor, which the module hands to the
# processor it creates.
#
# Each new file of the editor goes into this list; its tests go into a test
# executable of their own in tests/CMakeLists.txt, which links this library.

add_library(corvane_sequencer_editor STATIC
    sequencer/editor/SequencerEditorFactory.cpp
    sequencer/editor/BasePanel.cpp
    sequencer/editor/SegIconTextButton.cpp
    sequencer/editor/StepValueBox.cpp
    sequencer/editor/ToolbarPanel.cpp
    sequencer/editor/ColorSwatchItem.cpp
    sequencer/editor/RenameWindow.cpp
    sequencer/editor/OptionsMenu.cpp
    sequencer/editor/GridStepMenu.cpp
    sequencer/editor/GridLines.cpp
    sequencer/editor/GridPainting.cpp
    sequencer/editor/GridRowLabels.cpp
    sequencer/editor/SequencerGridComponent.cpp
    sequencer/editor/SequencerGridPanel.cpp
    sequencer/editor/DefaultLookClaim.cpp
    sequencer/editor/CorvaneMainEditor.cpp
    sequencer/editor/ParameterBinding.cpp
    sequencer/editor/UserManualLocation.cpp)

target_link_libraries(corvane_sequencer_editor PUBLIC corvane_sequencer_engine corvane_look)
corvane_own_warnings(corvane_sequencer_editor)
