# Sourced by the system tests. The sourcing script defines fail, which gets the
# description of what never came.

poll_for() { # seconds, command...: whether the command succeeds within the time
    local seconds="$1"
    shift
    for _ in $(seq $((seconds * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

wait_for() { # description, seconds, command...
    local what="$1"
    shift
    poll_for "$@" || fail "timed out waiting for $what"
}
