#pragma once

#include <atomic>
#include <functional>
#include <vector>

namespace tarnwell
{

/** A derivative-free search for the smallest value of a function of control
    positions, each within 0 to 1, by NLopt: BOBYQA for smooth functions,
    Nelder-Mead for functions with corners. It stops after a fixed number of
    evaluations or when a step would move no position by more than
    positionTolerance, never on time, so the same function always gives the
    same positions. */
class BoundedSearch final
{
public:
    enum class Method
    {
        bobyqa,
        nelderMead
    };

    using Objective = std::function<double (const std::vector<double>& positions)>;

    struct Result
    {
        std::vector<double> best;
        double value = 0.0;
        int evaluations = 0;
    };

    static constexpr double positionTolerance = 1.0e-4;

    /** Starts at start (clamped to 0..1) with steps of initialStep. cancel, when
        set, ends the search at the next evaluation; the best so far is returned. */
    static Result minimise (Method method, const Objective& objective, std::vector<double> start,
                            double initialStep, int budget, const std::atomic<bool>* cancel = nullptr);
};

} // namespace tarnwell
