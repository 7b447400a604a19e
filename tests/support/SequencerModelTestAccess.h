#pragma once

// The tests' one way to write the sequencer model's fields directly: for
// values that only a state load sets, and for states no operation reaches.
// Product code writes through the model's operations.

#include "sequencer/engine/SequencerModel.h"

struct SequencerModelTestAccess
{
    SequencerModel& model;

    SequencerModel::Fields& fields() const { return model.stored; }
};

inline SequencerModelTestAccess internals(SequencerModel& model) { return { model }; }
