# The gate's editor window: name, status line, assignment controls and the
# two gate preferences. A static library that the Corvane Gate module links
# its own copy of, like the gate's processor and the look, so the editor's
# statics exist once per module.
#
# It also holds createGateEditor, which the module's factory function hands
# to the processor it creates.
#
# Each new file of the editor goes into this list; its tests go into a test
# executable of their own in tests/CMakeLists.txt, which links this library.

add_library(corvane_gate_editor STATIC
    gate/editor/CorvaneSendEditor.cpp
    gate/editor/GateAssignmentPanel.cpp
    gate/editor/GateEditorFactory.cpp
    gate/editor/GateNameBand.cpp
    gate/editor/GateStatusText.cpp
    gate/editor/RefreshingComboBox.cpp)

target_link_libraries(corvane_gate_editor PUBLIC corvane_gate corvane_look)
corvane_own_warnings(corvane_gate_editor)
