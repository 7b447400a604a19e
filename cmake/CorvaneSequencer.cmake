# The sequencer's engine: pattern model, its state tree and randomiser, the
# parameter layout and the processor.

add_library(corvane_sequencer_engine STATIC
    sequencer/engine/CorvaneMainProcessor.cpp
    sequencer/engine/GateRoster.cpp
    sequencer/engine/HostParameterView.cpp
    sequencer/engine/ParameterLayout.cpp
    sequencer/engine/PatternEdits.cpp
    sequencer/engine/SequencerModel.cpp
    sequencer/engine/SequencerModelLanes.cpp
    sequencer/engine/SequencerModelRandomiser.cpp
    sequencer/engine/SequencerModelState.cpp
    sequencer/engine/SequencerParameters.cpp
    sequencer/engine/SequencerSavedState.cpp
    sequencer/engine/SequencerSlotClaim.cpp
    sequencer/engine/SlotPublisher.cpp
    sequencer/engine/SlotPublishing.cpp)

target_link_libraries(corvane_sequencer_engine PUBLIC corvane_shared)
corvane_own_warnings(corvane_sequencer_engine)
corvane_fuzz_coverage(corvane_sequencer_engine)
