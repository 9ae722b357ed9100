#!/bin/sh
# Fails when a plug-in's own code holds x87 floating-point instructions.
#   check_no_x87.sh OBJDUMP PLUGIN LINK_MAP
#
# "Own code" is every code section the linker took from the plug-in's own object files (the link
# map names the object of each input section, templates and inlined header code included); the C
# runtime and the static C++ runtime are left aside. The only x87 instructions allowed there move a
# float return value through st(0), which the 32-bit calling convention demands: loads (fld, flds,
# fldl, fldz, fld1) and stores (fst, fsts, fstl, fstp, fstps, fstpl). Everything else - arithmetic,
# comparisons, conversions, control-word access - is reported with its function.
set -u
objdump=$1
plugin=$2
map=$3
[ -f "$plugin" ] || { echo "$plugin: no such file"; exit 1; }
[ -f "$map" ] || { echo "$map: no link map"; exit 1; }

# Address ranges of the code the linker took from our objects (CMake puts them under CMakeFiles/).
# An input section line reads " .text[...] ADDRESS SIZE FILE"; a long section name stands alone on
# its line and the rest follows on the next.
ranges=$(awk '
  function emit(addr, size, file) {
    if (file ~ /CMakeFiles\// && strtonum_(size) > 0) printf "%.0f %.0f\n", strtonum_(addr), strtonum_(addr) + strtonum_(size)
  }
  function strtonum_(h,   i, c, v) {
    h = tolower(h); sub(/^0x/, "", h); v = 0
    for (i = 1; i <= length(h); ++i) { c = index("0123456789abcdef", substr(h, i, 1)) - 1; v = v * 16 + c }
    return v
  }
  /^Linker script and memory map/ { mapped = 1; next }
  !mapped { next }
  pending != "" {
    if ($1 ~ /^0x/ && $2 ~ /^0x/ && NF >= 3) emit($1, $2, $3)
    pending = ""
  }
  /^ \.text/ {
    if (NF == 1) { pending = $1; next }
    if (NF >= 4 && $2 ~ /^0x/ && $3 ~ /^0x/) emit($2, $3, $4)
  }
' "$map")
[ -n "$ranges" ] || { echo "$map: names no code from the plug-in's own objects"; exit 1; }

dis=$(mktemp) || exit 1
trap 'rm -f "$dis"' EXIT
"$objdump" -d -C --no-show-raw-insn "$plugin" > "$dis" || { echo "$plugin: objdump failed"; exit 1; }
printf '%s\n' "$ranges" | awk -v plugin="$plugin" '
  function hexval(h,   i, c, v) {
    h = tolower(h); v = 0
    for (i = 1; i <= length(h); ++i) { c = index("0123456789abcdef", substr(h, i, 1)) - 1; v = v * 16 + c }
    return v
  }
  function ours(a,   lo, hi, mid) {
    lo = 1; hi = n
    while (lo <= hi) {
      mid = int((lo + hi) / 2)
      if (a < start[mid]) hi = mid - 1
      else if (a >= stop[mid]) lo = mid + 1
      else return 1
    }
    return 0
  }
  NR == FNR { start[++n] = $1; stop[n] = $2; next }
  FNR == 1 {
    # ranges sorted by start for the binary search
    for (i = 2; i <= n; ++i) {
      s = start[i]; e = stop[i]
      for (j = i - 1; j >= 1 && start[j] > s; --j) { start[j + 1] = start[j]; stop[j + 1] = stop[j] }
      start[j + 1] = s; stop[j + 1] = e
    }
  }
  /^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<")); sub(/:$/, "", fn); next }
  /^ *[0-9a-f]+:\t/ {
    split($0, part, "\t")
    addr = part[1]; sub(/^ */, "", addr); sub(/:$/, "", addr)
    a = hexval(addr)
    if (!ours(a)) next
    ++checked
    insn = part[2]
    split(insn, word, " ")
    m = word[1]
    if (m !~ /^f/ && m != "wait") next
    if (m ~ /^(fld|flds|fldl|fldz|fld1|fst|fsts|fstl|fstp|fstps|fstpl)$/) next
    if (m ~ /^(fxsave|fxrstor|femms)$/) next
    ++found
    if (found <= 40) printf "%s: x87 in %s: %s\n", plugin, fn, insn
  }
  END {
    if (checked == 0) { printf "%s: none of the plug-in'"'"'s own code found in the disassembly\n", plugin; exit 1 }
    if (found > 0) { printf "%s: %d x87 instructions in the plug-in'"'"'s own code\n", plugin, found; exit 1 }
    printf "%s: no x87 arithmetic in %d instructions of the plug-in'"'"'s own code\n", plugin, checked
  }
' - "$dis"
