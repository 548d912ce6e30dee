# Sourced by the bench scripts: one timed run of a command, its output thrown away.
# Needs $work, a scratch folder. Prints "seconds KiB": the wall time (to the microsecond:
# a scan of small files takes a tenth of a second) and the peak memory.
once() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -o "$work/time" -f "%M" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo "$(echo "($end - $start) / 1000000000" | bc -l) $(tail -1 "$work/time")"
}
