// Summary figures shared by the benchmarks.

// The middle value of a list of timings (the mean of the two middle ones for an even count).
export function median(list) {
  const s = [...list].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}
