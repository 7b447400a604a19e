# The sequencer's engine: pattern model, its state tree and randomiser, and
# the parameter layout.

add_library(corvane_sequencer_engine STATIC
    sequencer/engine/ParameterLayout.cpp
    sequencer/engine/SequencerModel.cpp
    sequencer/engine/SequencerModelLanes.cpp
    sequencer/engine/SequencerModelRandomiser.cpp
    sequencer/engine/SequencerModelState.cpp)

target_link_libraries(corvane_sequencer_engine PUBLIC corvane_shared)
target_compile_options(corvane_sequencer_engine PRIVATE -Wall -Wextra)
