#!/usr/bin/env bash
# scripts/check-locale refuses each planted form of a number read or written by the process
# locale, each in a file of its own, and passes the forms that are C-form or whole numbers.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

refused=(
  'double a = ::strtod(text, nullptr);'
  'double b = ::atof(text);'
  'double c = std::strtod(text, &end);'
  'std::snprintf(buffer, sizeof buffer, "%f", ratio);'
  'snprintf(buffer, 32, "%.2f", ratio);'
  '::snprintf(buffer, 32, "x=%g\n", ratio);'
  'std::string d = std::to_string(ratio);'
  'std::string e = std::to_string(0.731950);'
  'std::string f = std::to_string(static_cast<double>(count) / 2);'
  'constexpr char kFormat[] = "%.3f"; std::snprintf(buffer, sizeof buffer, kFormat, ratio);'
  'gcvt(ratio, 6, buffer);'
  'char* g = ::ecvt(ratio, 6, &point, &sign);'
  'strfromd(buffer, sizeof buffer, "%g", ratio);'
  'std::sscanf(text, "%lf", &ratio);'
)
passed=(
  'double h = strtod_l(text, nullptr, cLocale);'
  'std::string i = std::to_string(count);'
  'std::string j = std::to_string(static_cast<long>(std::floor(ratio)));'
  'std::snprintf(buffer, sizeof buffer, "%d of %zu", count, total);'
  'constexpr char kWhole[] = "%d"; std::snprintf(buffer, sizeof buffer, kWhole, count);'
  'writeCNumber(ratio); // strtod(text) in a comment'
  'log("strtod(text) and %f in a text");'
)

failures=0
n=0
for line in "${refused[@]}"; do
  n=$((n + 1))
  file="$work/refused$n.cpp"
  printf 'double ratio = 0.5;\nint count = 3;\nvoid planted()\n{\n    %s\n}\n' "$line" >"$file"
  if out=$(scripts/check-locale "$file" 2>&1); then
    echo "not refused: $line"
    failures=$((failures + 1))
  elif ! grep -qF "$file:5:" <<<"$out"; then
    echo "refused elsewhere than its line: $line: $out"
    failures=$((failures + 1))
  fi
done
for line in "${passed[@]}"; do
  n=$((n + 1))
  file="$work/passed$n.cpp"
  printf 'double ratio = 0.5;\nint count = 3;\nvoid planted()\n{\n    %s\n}\n' "$line" >"$file"
  if ! out=$(scripts/check-locale "$file" 2>&1); then
    echo "refused: $line: $out"
    failures=$((failures + 1))
  fi
done
echo "check-locale test: $failures of $((${#refused[@]} + ${#passed[@]})) forms judged wrongly"
((failures == 0))
