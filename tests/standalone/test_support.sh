# Sourced by the standalone's test scripts: a scratch folder, the process
# groups to end when the script ends (listed in pids), and check.
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -- -"$pid" 2>/dev/null; done
    # jackd leaves JACK's shared registry on SIGTERM; killed outright it
    # keeps its slot, and eight such slots stop every later server from
    # starting on this machine. So each gets ten seconds to go by itself.
    for _ in $(seq 50); do
        alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ "$alive" -eq 0 ] && break
        sleep 0.2
    done
    for pid in "${pids[@]}"; do kill -9 -- -"$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() { # name, condition
    if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

# JACK's command-line clients can hang for good (seen: jack_lsp waiting on a
# lock inside jack_client_close), which would stall the whole test run; each
# is given ten seconds and then counts as failed.
jack_lsp() { timeout 10 jack_lsp "$@"; }
jack_connect() { timeout 10 jack_connect "$@"; }
