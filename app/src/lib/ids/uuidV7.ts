/**
 * Time-ordered UUIDs (version 7): the first 48 bits are the creation time in milliseconds since
 * the Unix epoch, so sorting the ids as strings sorts them by creation.
 */
const UUID_V7_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export function isUuidV7(id: string): boolean {
  return UUID_V7_RE.test(id);
}

/** The creation time of a version-7 UUID, or null for any other id. */
export function uuidV7Millis(id: string): number | null {
  if (!isUuidV7(id)) return null;
  return Number.parseInt(id.slice(0, 8) + id.slice(9, 13), 16);
}
