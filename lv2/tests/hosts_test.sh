#!/bin/bash
# The bundles in Debian's LV2 hosts. One check per call:
#   hosts_test.sh list|validate|apply|bench|jalv BUNDLES BIN
# BUNDLES holds the *.lv2 bundles, BIN the plug-ins, sehost and the helpers (lv2_wavcmp,
# lv2_jack_tap). Renders are compared with `sehost render --input` of the same settings, bit for
# bit, as 32-bit float WAV on both sides.
set -u
mode=$1
bundles=$(cd "$2" && pwd)
bin=$(cd "$3" && pwd)
export LV2_PATH=$bundles
work=$(mktemp -d)
trap 'cleanup' EXIT
trap '' PIPE
failures=0

PANNER=urn:se-modules:Pan_Lin_Vol_ZW2003
OSC=urn:se-modules:Audio_Osc_A_ZW2006
FILTER=urn:se-modules:State_Variable_Cascading_Filter_Choice_ZW2005

cleanup() {
  [ -n "${jalv_pid:-}" ] && kill "$jalv_pid" 2>/dev/null
  [ -n "${jackd_pid:-}" ] && kill "$jackd_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# ---- lv2ls and lv2info: the three plug-ins, a port per pin --------------------------------------
check_list() {
  local listed
  listed=$(lv2ls)
  for uri in $PANNER $OSC $FILTER; do
    grep -qx "$uri" <<<"$listed" || fail "lv2ls does not list $uri"
  done
  # Only the deliverables: the framework's example module ships nowhere.
  [ "$(wc -l <<<"$listed")" -eq 3 ] || fail "lv2ls lists other plug-ins than the three: $listed"
  # Ports lv2info shows, against the pins our host library reads from the plug-in.
  for p in panner2:$PANNER audio_osc_a:$OSC svar_filter_cascade:$FILTER; do
    local file=${p%%:*} uri=${p#*:}
    local info pins ports
    info=$(lv2info "$uri") || { fail "lv2info $uri"; continue; }
    ports=$(grep -c '^	Port [0-9]*:' <<<"$info")
    pins=$("$bin/sehost" info --json "$bin/$file.so" | grep -o '"index":' | wc -l)
    [ "$ports" -eq "$pins" ] && [ "$pins" -gt 0 ] || fail "$uri: lv2info shows $ports ports for $pins pins"
    # Every pin name is a port name.
    while IFS= read -r name; do
      grep -qF "		Name:        $name" <<<"$info" || fail "$uri: no port named \"$name\""
    done < <("$bin/sehost" info --json "$bin/$file.so" | grep -o '"name": *"[^"]*", *"direction"' | sed 's/"name": *"\(.*\)", *"direction"/\1/')
  done
  [ $failures -eq 0 ] && pass "lv2ls and lv2info: the three plug-ins and no other, a port per pin"
}

# ---- sord_validate: every generated TTL against the LV2 schemas ---------------------------------
check_validate() {
  local schemas out
  schemas=$(find /usr/lib/lv2 -name '*.ttl' | sort)
  out=$(sord_validate $schemas "$bundles"/*.lv2/*.ttl 2>&1)
  if grep -q '^Found 0 errors' <<<"$out" && ! grep -qi 'error' <<<"$(grep -v '^Found 0 errors' <<<"$out")"; then
    pass "sord_validate: $(tail -1 <<<"$out")"
  else
    echo "$out"
    fail "sord_validate reports errors"
  fi
}

# ---- lv2apply and lv2file against sehost render, bit for bit ------------------------------------
compare() {  # name lv2.wav reference.wav
  local result
  if result=$("$bin/lv2_wavcmp" "$2" "$3"); then pass "$1: $result"; else fail "$1: $result"; fi
}
reference() {  # plugin out.wav frames block rate render-args...
  local plugin=$1 out=$2 frames=$3 block=$4 rate=$5
  shift 5
  local seconds
  seconds=$(awk -v n="$frames" -v r="$rate" 'BEGIN { printf "%.17g", n / r }')
  "$bin/sehost" render "$bin/$plugin.so" -o "$out" --format float --seconds "$seconds" --block "$block" --rate "$rate" -q "$@"
}
check_apply() {
  cd "$work" || exit 1
  # Inputs made by sox, in the plug-ins' own range; white noise reaches every sample value class.
  sox -n -r 44100 -c 1 -b 32 -e floating-point noise.wav synth 1 whitenoise vol 0.5 2>/dev/null
  sox -n -r 48000 -c 1 -b 32 -e floating-point pink48.wav synth 0.5 pinknoise vol 0.5 2>/dev/null
  local n=44100 n48=24000
  local pan_lv2=(-c pan____5 3 -c pan_mode 3 -c volume_mode 1 -c volume 7)
  local pan_ref=(--input Audio_In=noise.wav --set "Pan +/-5=3" --set Pan_Mode=Peak2 --set "Volume Mode=Analogue" --set Volume=7)
  # lv2apply runs one frame per call: the reference runs blocks of 1. The panner is exactly
  # split-invariant, so its default block of 256 must agree as well.
  lv2apply -i noise.wav -o pan.wav "${pan_lv2[@]}" $PANNER || fail "lv2apply panner"
  reference panner2 pan_ref1.wav $n 1 44100 "${pan_ref[@]}" && compare "lv2apply panner, blocks of 1" pan.wav pan_ref1.wav
  reference panner2 pan_ref256.wav $n 256 44100 "${pan_ref[@]}" && compare "lv2apply panner, blocks of 256" pan.wav pan_ref256.wav
  # A value beyond the port's range is clamped to it.
  lv2apply -i noise.wav -o pan_clamp.wav -c pan____5 99 -c volume -40 $PANNER || fail "lv2apply panner clamp"
  reference panner2 pan_clamp_ref.wav $n 1 44100 --input Audio_In=noise.wav --set "Pan +/-5=5" --set Volume=-10 &&
    compare "lv2apply panner, pan 99 V clamped to 5 V" pan_clamp.wav pan_clamp_ref.wav

  local filter_lv2=(-c active 1 -c cascade 3 -c filter_choice 2 -c res_0_10v 4 -c cutoff__0_10v_coeff_ 2.5)
  local filter_ref=(--input Audio_in=noise.wav --set Active=ON --set Cascade=4 --set "Filter Choice=Bpf" --set "Res 0-10v=4" --set "Cutoff (0-10v coeff)=2.5")
  lv2apply -i noise.wav -o filter.wav "${filter_lv2[@]}" $FILTER || fail "lv2apply filter"
  reference svar_filter_cascade filter_ref1.wav $n 1 44100 "${filter_ref[@]}" && compare "lv2apply filter, blocks of 1" filter.wav filter_ref1.wav

  # lv2file runs the blocks it is told; --ignore-clipping keeps samples beyond +/-1 as they are.
  local pfilter=(-p active:1 -p cascade:3 -p filter_choice:2 -p res_0_10v:4 -p cutoff__0_10v_coeff_:2.5)
  lv2file --ignore-clipping -b 512 -i noise.wav -o filter_file.wav "${pfilter[@]}" $FILTER >/dev/null 2>&1 || fail "lv2file filter"
  reference svar_filter_cascade filter_file_ref.wav $n 512 44100 "${filter_ref[@]}" && compare "lv2file filter, blocks of 512" filter_file.wav filter_file_ref.wav
  lv2file --ignore-clipping -b 300 -i pink48.wav -o pan48.wav -p pan_mode:1 -p pan____5:-2.5 $PANNER >/dev/null 2>&1 || fail "lv2file panner"
  reference panner2 pan48_ref.wav $n48 300 48000 --input Audio_In=pink48.wav --set Pan_Mode=Analogue --set "Pan +/-5=-2.5" &&
    compare "lv2file panner at 48 kHz, blocks of 300" pan48.wav pan48_ref.wav

  # The oscillator has no audio input: lv2file plays it for the length of its input file.
  lv2file --ignore-clipping -b 256 -i noise.wav -o osc.wav -p active:1 -p waveform_a:1 -p pitch:6.3 -p wave_mode:1 -p waveform_b:5 $OSC >/dev/null 2>&1 || fail "lv2file oscillator"
  reference audio_osc_a osc_ref.wav $n 256 44100 --set Active=ON --set "Waveform A=Saw" --set Pitch=6.3 --set "Wave Mode=Dual+" --set "Waveform B=Square" &&
    compare "lv2file oscillator Dual+, blocks of 256" osc.wav osc_ref.wav
  lv2file --ignore-clipping -b 300 -i pink48.wav -o osc48.wav -p active:1 -p waveform_a:7 -p pitch:3.2 -p wave_mode:5 $OSC >/dev/null 2>&1 || fail "lv2file oscillator 48k"
  reference audio_osc_a osc48_ref.wav $n48 300 48000 --set Active=ON --set "Waveform A=Peak" --set Pitch=3.2 --set "Wave Mode=PhaseDist A" &&
    compare "lv2file oscillator PhaseDist A at 48 kHz, blocks of 300" osc48.wav osc48_ref.wav
}

# ---- lv2bench: each plug-in runs in the benchmark host ------------------------------------------
check_bench() {
  for uri in $PANNER $OSC $FILTER; do
    local out
    out=$(lv2bench -b 256 -n 44100 "$uri" 2>&1)
    if grep -qE "^[0-9.]+ $uri\$" <<<"$out"; then pass "lv2bench $uri: $(grep -E "$uri\$" <<<"$out" | cut -d' ' -f1) s"; else echo "$out"; fail "lv2bench $uri"; fi
  done
}

# ---- jalv on a JACK dummy backend: load, play, take a control change ----------------------------
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }
field() { awk -v p="$1" -v f="$2" '$1 == p { for (i = 2; i < NF; ++i) if ($i == f) print $(i + 1) }' <<<"$3"; }
jalv_case() {  # uri client "start controls" feed-symbol feed-value change-command out-symbol stat before after
  local uri=$1 client=$2 start=$3 feed=$4 value=$5 change=$6 out=$7 stat=$8 before=$9 after=${10}
  local fifo=$work/$client.in
  mkfifo "$fifo"
  local controls=()
  for c in $start; do controls+=(-c "$c"); done
  jalv -n "$client" -x "${controls[@]}" "$uri" <"$fifo" >"$work/$client.log" 2>&1 &
  jalv_pid=$!
  exec 3>"$fifo"
  local feedport=-
  [ "$feed" != - ] && feedport=$client:$feed
  local first second
  first=$("$bin/lv2_jack_tap" 0.6 "$feedport" "$value" "$client:$out") || { fail "$uri in jalv: no audio"; cat "$work/$client.log"; }
  echo "$change" >&3
  sleep 0.3
  second=$("$bin/lv2_jack_tap" 0.6 "$feedport" "$value" "$client:$out") || fail "$uri in jalv: no audio after the change"
  exec 3>&-
  wait "$jalv_pid" 2>/dev/null
  jalv_pid=
  local a b
  a=$(field "$client:$out" "$stat" "$first")
  b=$(field "$client:$out" "$stat" "$second")
  if [ -n "$a" ] && [ -n "$b" ] && near "$a" "$before" 0.01 && near "$b" "$after" 0.01; then
    pass "jalv $uri: $out $stat $a, after \"$change\" $b"
  else
    fail "jalv $uri: $out $stat ${a:-?} (expected $before), after \"$change\" ${b:-?} (expected $after)"
    cat "$work/$client.log"
  fi
}
check_jalv() {
  export JACK_DEFAULT_SERVER=se_lv2_test_$$
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
  jackd_pid=$!
  # The server is up once its driver runs; jalv started before would see a rate of 0.
  for _ in $(seq 50); do grep -q 'dummy driver' "$work/jackd.log" && break; sleep 0.1; done
  sleep 0.5
  # Panner, input 0.8: centre (Balanced) 0.4 on each side, then pan to +5 V: left 0, right 0.8.
  jalv_case $PANNER se_pan "" audio_in 0.8 "pan____5 = 5" right mean 0.4 0.8
  # Filter in Bypass, input 0.5: off gives silence; Active on passes the input.
  jalv_case $FILTER se_filter "filter_choice=6" audio_in 0.5 "active = 1" out mean 0.0 0.5
  # Oscillator, sine at 5 V: off is silence, Active on plays a sine of amplitude 0.5 (RMS 0.354).
  jalv_case $OSC se_osc "" - 0 "active = 1" wave_out rms 0.0 0.3536
  kill "$jackd_pid" 2>/dev/null
  wait "$jackd_pid" 2>/dev/null
  jackd_pid=
}

case "$mode" in
  list) check_list ;;
  validate) check_validate ;;
  apply) check_apply ;;
  bench) check_bench ;;
  jalv) check_jalv ;;
  *) echo "unknown check $mode"; exit 2 ;;
esac
[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
