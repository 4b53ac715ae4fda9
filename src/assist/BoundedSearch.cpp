/*
 * Runs an NLopt derivative-free local search over positions bounded to 0..1. The evaluate callback
 * wraps the caller's objective: it checks for cancellation and records the lowest value and its
 * positions in the Result as it goes. The Result therefore does not depend on what nlopt_optimize
 * itself reports. The optimizer handle is owned by a unique_ptr whose deleter calls nlopt_destroy.
 */
#include "assist/BoundedSearch.h"

#include <nlopt.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace tarnwell
{

namespace
{
    // Everything evaluate needs, passed through NLopt's user-data pointer; it lives on minimise's
    // stack for the whole search.
    struct SearchState
    {
        const BoundedSearch::Objective* objective;
        const std::atomic<bool>* cancel;
        nlopt_opt opt;
        BoundedSearch::Result* result;
    };

    /** Keeps the best point itself, so that a search ended early still has one. */
    double evaluate (unsigned n, const double* x, double*, void* data)
    {
        auto& state = *static_cast<SearchState*> (data);
        if (state.cancel != nullptr && state.cancel->load())
        {
            // The forced stop makes nlopt_optimize return; this point is returned unrecorded, so
            // it can never become the best.
            nlopt_force_stop (state.opt);
            return std::numeric_limits<double>::max();
        }

        const std::vector<double> positions (x, x + n);
        const double value = (*state.objective) (positions);
        auto& result = *state.result;
        // The first evaluation is taken whatever its value, because Result's initial value of 0
        // was never measured.
        if (result.evaluations == 0 || value < result.value)
        {
            result.value = value;
            result.best = positions;
        }
        ++result.evaluations;
        return value;
    }

    struct OptDeleter
    {
        void operator() (nlopt_opt opt) const { nlopt_destroy (opt); }
    };
} // namespace

BoundedSearch::Result BoundedSearch::minimise (Method method, const Objective& objective,
                                               std::vector<double> start, double initialStep, int budget,
                                               const std::atomic<bool>* cancel)
{
    Result result;
    // Each position is brought into the bounds set below: 1.3 becomes 1.0 and -0.2 becomes 0.0.
    for (auto& position : start)
        position = std::clamp (position, 0.0, 1.0);
    result.best = start;
    // With no positions there is nothing to search; the empty start comes back with zero
    // evaluations.
    if (start.empty())
        return result;

    // BOBYQA builds a quadratic model, which takes two positions at least.
    const auto algorithm =
        method == Method::bobyqa && start.size() >= 2 ? NLOPT_LN_BOBYQA : NLOPT_LN_NELDERMEAD;
    const std::unique_ptr<nlopt_opt_s, OptDeleter> opt (nlopt_create (algorithm, (unsigned) start.size()));
    // When NLopt cannot create the optimizer, the clamped start comes back unevaluated, with
    // evaluations 0.
    if (opt == nullptr)
        return result;

    SearchState state{&objective, cancel, opt.get(), &result};
    nlopt_set_lower_bounds1 (opt.get(), 0.0);
    nlopt_set_upper_bounds1 (opt.get(), 1.0);
    // The setters ending in 1 apply one value to every dimension.
    nlopt_set_initial_step1 (opt.get(), initialStep);
    nlopt_set_xtol_abs1 (opt.get(), positionTolerance);
    nlopt_set_maxeval (opt.get(), budget);
    nlopt_set_min_objective (opt.get(), evaluate, &state);

    auto x = start;
    double value = 0.0;
    // The return code and NLopt's own x and value are ignored: result, filled by evaluate, already
    // holds the best point, even after a forced stop.
    nlopt_optimize (opt.get(), x.data(), &value);
    return result;
}

} // namespace tarnwell
