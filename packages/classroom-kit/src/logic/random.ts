/** A uniform number in [0, 1). */
export type RandomUnit = () => number;

const TWO_POW_26 = 67_108_864;
const TWO_POW_53 = 9_007_199_254_740_992;

/** Uniform in [0, 1) with 53 bits from the cryptographic generator. */
export const cryptoRandomUnit: RandomUnit = () => {
  const words = crypto.getRandomValues(new Uint32Array(2));
  const high = (words[0] ?? 0) >>> 5; // 27 bits
  const low = (words[1] ?? 0) >>> 6; // 26 bits
  return (high * TWO_POW_26 + low) / TWO_POW_53;
};
