// How much longer than on an idle machine the browser and window tests' bounds are:
// MARLIN_TEST_TIME_FACTOR (a whole number, at least 1), the one factor the
// C++ tests read too. The bounds only turn a hang into a failure.
export function timeFactor(): number {
  const value = Number.parseInt(process.env.MARLIN_TEST_TIME_FACTOR ?? "", 10);
  return Number.isFinite(value) && value >= 1 ? value : 1;
}

export function scaled(ms: number): number {
  return ms * timeFactor();
}
