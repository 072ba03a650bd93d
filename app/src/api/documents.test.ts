import {
  Kind,
  NoUnusedFragmentsRule,
  buildSchema,
  specifiedRules,
  validate,
  type DocumentNode,
} from 'graphql';
import { describe, expect, it } from 'vitest';
import sdl from '../../../schema/classroom.graphql?raw';

const schema = buildSchema(sdl);

/** Every GraphQL document exported by a module of this folder. */
const modules = import.meta.glob<Record<string, unknown>>(
  ['./**/*.ts', '!./**/*.test.ts', '!./**/index.ts'],
  { eager: true },
);

const isDocument = (value: unknown): value is DocumentNode =>
  typeof value === 'object' && value !== null && (value as DocumentNode).kind === Kind.DOCUMENT;

const documents = Object.entries(modules).flatMap(([file, exports]) =>
  Object.entries(exports)
    .filter((entry): entry is [string, DocumentNode] => isDocument(entry[1]))
    .map(([name, document]) => ({ label: `${file} ${name}`, document })),
);

const operationsOf = (document: DocumentNode) =>
  document.definitions.filter((d) => d.kind === Kind.OPERATION_DEFINITION);

// A fragment shared between files is checked on its own and again inside each operation.
const fragmentRules = specifiedRules.filter((rule) => rule !== NoUnusedFragmentsRule);

describe('operation documents against the classroom schema', () => {
  it('finds the documents', () => {
    expect(documents.length).toBeGreaterThan(0);
  });

  it.each(documents)('$label is valid', ({ document }) => {
    const rules = operationsOf(document).length > 0 ? specifiedRules : fragmentRules;
    expect(validate(schema, document, rules).map((e) => e.message)).toEqual([]);
  });

  it('names every operation Classroom<Action>, once across the folder', () => {
    const names = documents.flatMap(({ document }) =>
      operationsOf(document).map((op) => op.name?.value ?? '(anonymous)'),
    );
    for (const name of names) expect(name).toMatch(/^Classroom[A-Z]\w*$/);
    expect(new Set(names).size).toBe(names.length);
  });
});
