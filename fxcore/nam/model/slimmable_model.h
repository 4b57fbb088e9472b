#pragma once
// Interface of models whose size can be chosen while they run.
#include <vector>

namespace nam {

class SlimmableModel
{
public:
    virtual ~SlimmableModel() = default;
    // Chooses the model's size from a value, conventionally 0 to 1.
    virtual void select_size(double value) = 0;
    // The ascending values at which select_size changes its choice.
    virtual std::vector<double> get_size_thresholds() = 0;
};

} // namespace nam
