/** A kit table: flat keys, one text each. */
export type KitTable = Readonly<Record<string, string>>;

/** A second language of a table: exactly the keys of the first, each with its own text. */
export type SameKeysAs<T extends KitTable> = { readonly [K in keyof T]: string };
