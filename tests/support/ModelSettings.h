#pragma once

// The tests' way to set a sequencer model setting that a host parameter
// carries: through the parameter's row of the table, the member it names and
// the model operation its kind takes (a range end held against the other
// end, a fade with its sum rule, the rest stored as given), as the product's
// application of a parameter does. The value goes in as given, not brought
// into the parameter's range, so a test can reach values no host sends. The
// step counts and their link have operations of their own.

#include "sequencer/engine/ParameterTable.h"

#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>

inline const ParameterDefinition& parameterRow(std::string_view parameterId)
{
    return parameterTable[static_cast<std::size_t>(ParameterRows::indexOf(parameterId))];
}

template <typename Value>
void setModelSetting(SequencerModel& model, std::string_view parameterId, Value value)
{
    const auto& row = parameterRow(parameterId);
    if (row.kind == ParameterKind::laneCount || row.kind == ParameterKind::linkCounts)
        throw std::invalid_argument("the step counts and their link have operations of their own");

    std::visit(
        [&](auto member) {
            using Setting = typename std::remove_reference_t<decltype(model.fields().*member)>::value_type;
            if constexpr (std::is_same_v<Setting, float>)
            {
                const auto v = static_cast<float>(value);
                if (row.kind == ParameterKind::rangeMinimum || row.kind == ParameterKind::rangeMaximum)
                    model.setRangeEnd(member, row.otherEnd, row.kind == ParameterKind::rangeMinimum, v);
                else if (row.kind == ParameterKind::fadeIn)
                    model.setFadeIn(v);
                else if (row.kind == ParameterKind::fadeOut)
                    model.setFadeOut(v);
                else
                    model.setSetting(member, v);
            }
            else
            {
                model.setSetting(member, static_cast<Setting>(value));
            }
        },
        row.member);
}

// Both ends of the range whose minimum is `minimumId` at once, as carrying
// all values in sets them: the maximum is raised to the minimum.
inline void setModelRange(SequencerModel& model, std::string_view minimumId, float minimum, float maximum)
{
    const auto& row = parameterRow(minimumId);
    if (row.kind != ParameterKind::rangeMinimum)
        throw std::invalid_argument("not a range's minimum");
    model.setRange(std::get<std::atomic<float> ModelFields::*>(row.member), row.otherEnd, minimum, maximum);
}
