# Sourced by the system tests. The sourcing script defines fail, which gets the
# description of what never came.

wait_for() { # description, seconds, command...
    local what="$1" seconds="$2"
    shift 2
    for _ in $(seq $((seconds * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    fail "timed out waiting for $what"
}
